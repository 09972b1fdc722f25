#pragma once

// What `registron --help` prints.
inline constexpr char kProgramUsage[] =
    "Usage: registron [--version | --help] [TOOLKIT OPTIONS]\n"
    "Registers incoming and outgoing correspondence, keeps documents on control, archives\n"
    "cards, keeps the reference books and prints cards, registers and lists.\n"
    "\n"
    "The database is the one of the alias Doc: the directory named in\n"
    "$XDG_CONFIG_HOME/registron/aliases.ini, else $XDG_DATA_HOME/registron/Doc.\n"
    "Make one with: registron-db demo DIR (or create DIR), then registron-db alias Doc DIR.\n"
    "\n"
    "Options:\n"
    "  --version          print the version and end\n"
    "  --help             this text\n"
    "  -platform NAME, -style NAME, -display DISPLAY ...\n"
    "                     the toolkit's own options (see the manual page)\n";
