#pragma once
#include <libavformat/avformat.h>
#include "operations/append.h"
#include "preview/player.h"  // reported
#include <sys/stat.h>  // reported
