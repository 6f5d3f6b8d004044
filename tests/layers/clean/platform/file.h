#pragma once
#include <sys/stat.h>
#include "platform/error.h"
