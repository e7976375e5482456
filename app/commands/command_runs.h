// The runs of the commands described in command_catalog.cpp, one file a
// command or a small group of kindred ones: command_load_save.cpp,
// command_dump.cpp, command_compress.cpp, command_reports.cpp (names, info,
// check, about), command_unpack_pack.cpp, command_edits.cpp (select, rename,
// set, add, replace, remove, move, export), command_palette.cpp,
// command_animation.cpp and command_thumbnail.cpp. Each takes the arguments
// checkArguments passed.
#pragma once

#include "app/commands/command_context.h"

namespace pixmend::runs {

void load(CommandContext& context, const CommandArguments& arguments);
void save(CommandContext& context, const CommandArguments& arguments);
void dump(CommandContext& context, const CommandArguments& arguments);
void undump(CommandContext& context, const CommandArguments& arguments);
void compress(CommandContext& context, const CommandArguments& arguments);
void names(CommandContext& context, const CommandArguments& arguments);
void info(CommandContext& context, const CommandArguments& arguments);
void check(CommandContext& context, const CommandArguments& arguments);
void about(CommandContext& context, const CommandArguments& arguments);
void unpack(CommandContext& context, const CommandArguments& arguments);
void pack(CommandContext& context, const CommandArguments& arguments);
void select(CommandContext& context, const CommandArguments& arguments);
void rename(CommandContext& context, const CommandArguments& arguments);
void set(CommandContext& context, const CommandArguments& arguments);
void add(CommandContext& context, const CommandArguments& arguments);
void replace(CommandContext& context, const CommandArguments& arguments);
void remove(CommandContext& context, const CommandArguments& arguments);
void move(CommandContext& context, const CommandArguments& arguments);
void exportPicture(CommandContext& context, const CommandArguments& arguments);
void palette(CommandContext& context, const CommandArguments& arguments);
void animation(CommandContext& context, const CommandArguments& arguments);
void thumbnail(CommandContext& context, const CommandArguments& arguments);

} // namespace pixmend::runs
