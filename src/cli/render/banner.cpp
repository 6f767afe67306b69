/*
 * Keeps the banner as one string literal, apart from its printing, so that the plain text can be
 * had without colour or surrounding line breaks.
 */
#include "cli/render/banner.hpp"

#include <iostream>

#include "common/console.hpp"

namespace corbel::cli::render {

std::string banner_text() {
  // Six rows of the product word, a row of 37 spaces, then LABS indented by 28 spaces.
  static const char* const kText =
      "\n"
      " ██████╗ ██████╗ ██████╗ ██████╗ ███████╗██╗     \n"
      "██╔════╝██╔═══██╗██╔══██╗██╔══██╗██╔════╝██║     \n"
      "██║     ██║   ██║██████╔╝██████╔╝█████╗  ██║     \n"
      "██║     ██║   ██║██╔══██╗██╔══██╗██╔══╝  ██║     \n"
      "╚██████╗╚██████╔╝██║  ██║██████╔╝███████╗███████╗\n"
      " ╚═════╝ ╚═════╝ ╚═╝  ╚═╝╚═════╝ ╚══════╝╚══════╝\n"
      "                                     \n"
      "                            ██╗      █████╗ ██████╗ ███████╗\n"
      "                            ██║     ██╔══██╗██╔══██╗██╔════╝\n"
      "                            ██║     ███████║██████╔╝███████╗\n"
      "                            ██║     ██╔══██║██╔══██╗╚════██║\n"
      "                            ███████╗██║  ██║██████╔╝███████║\n"
      "                            ╚══════╝╚═╝  ╚═╝╚═════╝ ╚══════╝";
  return kText;
}

void print_banner() {
  // Only the banner itself is coloured. Its last row has no line break, so of the two that follow,
  // the first ends that row and the second leaves an empty line.
  std::cout << "\n" << console::rgb(banner_text(), 244, 113, 36) << "\n\n";
  // Flushed so that the banner is visible before whatever the command does next.
  std::cout.flush();
}

}  // namespace corbel::cli::render
