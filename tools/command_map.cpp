// Build-time generator: writes the page's TypeScript command map from the host's command and
// service tables, so that every name the page may call is written once, on the host's side.
//
//   command_map <output.ts>

#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bridge/operation_table.hpp"
#include "bridge/resource_table.hpp"
#include "commands/dropped_files.hpp"
#include "commands/file_commands.hpp"
#include "commands/launch_files.hpp"
#include "host/app_info_service.hpp"
#include "update/process_service.hpp"
#include "update/updater_service.hpp"

namespace {

using leafdock::bridge::Signature;

constexpr std::string_view kHeader =
    "// Generated from the host's command and service tables by tools/command_map.cpp: do not edit.\n"
    "// `cmake --build --preset test --target page_command_map` writes it anew; a test fails while it is stale.\n"
    "import type { Channel, UpdateDownloadEvent } from \"./messages\";\n"
    "\n"
    "export interface CommandMap {\n";

void write_entry(std::ostream& out, const std::string& name, const Signature& signature) {
    out << "  \"" << name << "\": {\n"
        << "    args: " << (signature.arguments.empty() ? "Record<string, never>" : signature.arguments) << ";\n"
        << "    answer: " << signature.answer << ";\n"
        << "  };\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: command_map <output.ts>\n";
        return 2;
    }
    using namespace leafdock;
    std::vector<std::pair<std::string, Signature>> entries;
    for (const auto& commands : {commands::file_command_signatures(), commands::dropped_file_command_signatures(),
                                 commands::launch_file_command_signatures()}) {
        for (const Signature& signature : commands) {
            entries.emplace_back(std::string(signature.name), signature);
        }
    }
    const std::vector<bridge::ServiceSignatures> services = {
        {update::UpdaterService::kName, update::UpdaterService::signatures()},
        {update::ProcessService::kName, update::ProcessService::signatures()},
        {bridge::ResourcesService::kName, bridge::ResourcesService::signatures()},
        {AppInfoService::kName, AppInfoService::signatures()},
    };
    for (const auto& [service, operations] : services) {
        for (const Signature& signature : operations) {
            entries.emplace_back(
                std::string(bridge::kServicePrefix) + std::string(service) + "|" + std::string(signature.name),
                signature);
        }
    }
    std::set<std::string> seen;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << kHeader;
    for (const auto& [name, signature] : entries) {
        if (!seen.insert(name).second) {
            std::cerr << "command_map: " << name << " is in two tables\n";
            return 1;
        }
        write_entry(out, name, signature);
    }
    out << "}\n\nexport type CommandName = keyof CommandMap;\n";
    out.close();
    if (!out) {
        std::cerr << "command_map: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
