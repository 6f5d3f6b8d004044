#pragma once
#include <libavformat/avformat.h>
#include "core/format.h"
#include "operations/append.h"
