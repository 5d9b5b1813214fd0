# Writes OUTPUT, a help2man include file whose [COMMANDS] section holds `TVK help COMMAND` of
# every command `TVK --help` lists: the manual page describes each command with its options,
# from the same text the program prints, so it never goes stale.
# Usage: cmake -DTVK=path/to/tvk -DOUTPUT=file -P tvk_command_help.cmake
execute_process(COMMAND ${TVK} --help OUTPUT_VARIABLE top RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${TVK} --help failed")
endif()
string(REGEX MATCH "\nSubcommands:\n(.*)" listing "${top}")
string(REGEX MATCHALL "\n  [a-z]+ " names "\n${CMAKE_MATCH_1}")
set(text "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND ${TVK} help ${name} OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${TVK} help ${name} failed")
  endif()
  # roff: a backslash is \e, and a line starting with . or ' is no request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"tvk ${name}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
