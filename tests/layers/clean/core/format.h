#pragma once
#include "format_words.h"
#include "platform/file.h"
// #include "operations/append.h" is only a comment
#include <csignal>
// #include <unistd.h> is only a comment
