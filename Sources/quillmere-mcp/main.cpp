// The MCP server program: reads JSON-RPC lines on standard input until it ends.
#include <iostream>
#include <string>

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
