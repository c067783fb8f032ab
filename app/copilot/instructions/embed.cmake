# The assistant's standing instructions are carried inside the program, as the board-house
# profiles are, so a turn never reads them from disk. Included by app/CMakeLists.txt; adds
# the generated source to korvane-app.
set(KV_INSTRUCTIONS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KV_INSTRUCTIONS_TEXTS "")
foreach(entry "prompt.txt;prompt_template" "pictures.txt;pictures_paragraph" "guide.md;design_guide")
  list(GET entry 0 file)
  list(GET entry 1 function)
  file(READ ${KV_INSTRUCTIONS_DIR}/${file} text)
  string(FIND "${text}" ")kvtext\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the text that ends its literal")
  endif()
  string(APPEND KV_INSTRUCTIONS_TEXTS
         "std::string_view ${function}() {\n  return R\"kvtext(${text})kvtext\";\n}\n\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KV_INSTRUCTIONS_DIR}/${file})
endforeach()
set(KV_INSTRUCTIONS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/copilot_instructions.cpp)
file(WRITE ${KV_INSTRUCTIONS_SOURCE}.new
     "// Generated from app/copilot/instructions by embed.cmake.\n"
     "#include \"copilot/system_prompt.hpp\"\n\nnamespace korvane {\n\n"
     "${KV_INSTRUCTIONS_TEXTS}}  // namespace korvane\n")
configure_file(${KV_INSTRUCTIONS_SOURCE}.new ${KV_INSTRUCTIONS_SOURCE} COPYONLY)
target_sources(korvane-app PRIVATE ${KV_INSTRUCTIONS_SOURCE})
