#pragma once
#include "preview/player.h"
#include "operations/append.h"
#include "platform/file.h"
