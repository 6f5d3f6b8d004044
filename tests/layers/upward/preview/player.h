#pragma once
#include "operations/append.h"
#include <shell/window.h>  // reported
