#pragma once
#include <core/format.h>
#include "platform/error.h"
