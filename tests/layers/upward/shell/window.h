#pragma once
#include "preview/player.h"
#include "cli/main.h"  // reported
#include <dirent.h>  // reported
