// Band writers: conversion of the reconstructed picture into the packed output formats; the
// writer table is filled once at open and a decode call picks its writer from it.
#pragma once
#include <cstdint>

#include "output/band_writer.h"

void init_band_writers(BandWriterTable* t, uint32_t cpu_flags);

// The band writer for a decode call. entropy_coding_mode_flag 0 means a 4:2:2 source.
WriteBandFn select_band_writer(const BandWriterTable& t, int output_format, int bit_depth,
                               int entropy_coding_mode_flag, int progressive);
