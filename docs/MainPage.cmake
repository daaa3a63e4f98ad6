# Writes the API reference's main page, OUT, from the sections "Using the
# library" and "Using the design library" of README, so that the two never
# differ. Links into the source tree become their text: the reference has
# only the headers.
file(READ ${README} text)
string(FIND "${text}" "\n## Using the library\n" begin)
string(FIND "${text}" "\n## Using from Python\n" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${README} lacks the sections '## Using the library' .. '## Using from Python'")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} sections)
string(REGEX REPLACE "\\[([^\\[]*)\\]\\([^)]*\\)" "\\1" sections "${sections}")
file(WRITE ${OUT} "# Tessarel {#mainpage}\n${sections}")
