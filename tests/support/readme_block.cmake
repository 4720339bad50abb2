# readme_block(<readme> <first> <last> <out>): the README's indented command
# block from the line matching <first> through the line matching <last>, its
# four-space indent taken off, one line per line; empty when <first> is not
# there. The checks that run a README command take it word for word from here.
function(readme_block readme first last out)
  file(STRINGS "${readme}" lines)
  set(block "")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "${first}")
      set(inside TRUE)
    endif()
    if(inside)
      string(REGEX REPLACE "^    " "" line "${line}")
      string(APPEND block "${line}\n")
      if(line MATCHES "${last}")
        break()
      endif()
    endif()
  endforeach()
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
