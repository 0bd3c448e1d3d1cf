// Band writers: conversion of the reconstructed picture into the packed output formats.
#pragma once
#include "api/instance.h"

// The band writer for a decode call. entropy_coding_mode_flag 0 means a 4:2:2 source.
WriteBandFn select_band_writer(int output_format, int bit_depth, int entropy_coding_mode_flag,
                               int progressive, uint32_t cpu_flags);
