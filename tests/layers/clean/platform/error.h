#pragma once
#include <string>
#include <fcntl.h>
