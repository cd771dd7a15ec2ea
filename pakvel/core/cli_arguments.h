// The command line as pakvel-export and pakvel-import hand it to CLI11.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, in CLI11's order (last first, as
// App::parse takes a vector). "--opt=" with nothing after the sign becomes
// "--opt" and an empty value: CLI11 would otherwise take the next argument
// as the value.
inline std::vector<std::string> cli_arguments(int argc, char **argv)
{
    std::vector<std::string> args;
    for (int i = argc - 1; i >= 1; --i) {
        const std::string arg = argv[i];
        if (arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' && arg.find('=') == arg.size() - 1) {
            args.emplace_back();
            args.push_back(arg.substr(0, arg.size() - 1));
        } else {
            args.push_back(arg);
        }
    }
    return args;
}
