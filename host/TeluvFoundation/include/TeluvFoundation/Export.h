/*
 * Keeps marked classes and functions exported even when building with -fvisibility=hidden.
 */
#pragma once

#define TELUV_FOUNDATION_API __attribute__((visibility("default")))
