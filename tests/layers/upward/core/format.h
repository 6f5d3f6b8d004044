#pragma once
#include "platform/file.h"
#include "operations/append.h"  // reported
// #include "shell/window.h" is only a comment
#include <unistd.h>  // reported
