#pragma once
#include "preview/player.h"
# include "shell/window.h"  // reported
#include <signal.h>  // reported
#include <csignal>
