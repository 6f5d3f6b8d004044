#pragma once
#include <sys/stat.h>
#include "cli/main.h"  // reported
#include <spawn.h>
