#pragma once

// The outputs of a sweep: a text table, CSV, JSON (with the source of its
// numbers) and an SVG line chart whose points are those of the CSV.

#include <string>
#include <utility>
#include <vector>

#include "Sweep.h"

namespace TessarelImpl::report {

// "toggle rate" "" / "Port A clock" "MHz": the axis of a field, from the
// field table's help text ("Port A clock, MHz (default 0)").
std::pair<std::string, std::string> fieldAxis(const std::string& field);

void appendSweepText(std::string& out, const SweepResult& sweep);
void appendSweepCsv(std::string& out, const SweepResult& sweep);
void appendSweepJson(std::string& out, const SweepResult& sweep, const std::string& version);
std::string sweepSvg(const SweepResult& sweep);
// "message (at clock_a_mhz=600, 700)" for each note, one line each.
std::vector<std::string> sweepNoteLines(const SweepResult& sweep);

}  // namespace TessarelImpl::report
