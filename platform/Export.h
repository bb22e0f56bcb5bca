#pragma once

// korvel_platform is a shared library built with hidden visibility; what the program and
// the plugins use of it is marked with KORVEL_API.
#define KORVEL_API __attribute__((visibility("default")))
