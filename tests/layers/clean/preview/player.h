#pragma once
#include <QtMultimedia/QMediaPlayer>
#include "operations/append.h"
