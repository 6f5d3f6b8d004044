# Renders the user's manual into the page the program opens: cmark-gfm's HTML (tables
# included) inside a page of its own with the character set and a title, every section
# heading given an id and a link to itself, and a table of contents made from them.
# Run as:
#   cmake -DCMARK_GFM=... -DINPUT=docs/manual.md -DPICTURES=docs/ -DOUTPUT=manual.html
#         -P render_manual.cmake
# PICTURES is the manual's folder as seen from the page: a picture the manual shows at a
# relative path (beside docs/manual.md) is at PICTURES + that path from manual.html.
execute_process(COMMAND ${CMARK_GFM} --extension table --to html ${INPUT}
                OUTPUT_VARIABLE html RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmark-gfm failed on ${INPUT}: ${result}")
endif()

string(REGEX REPLACE "<img src=\"([^\"/:][^\":]*)\"" "<img src=\"${PICTURES}\\1\"" html "${html}")

# The id a heading gets, as GitHub makes it, so that a link "#id" written in the manual
# works on both: the text without tags and entities, ASCII punctuation dropped, lower
# case, every blank a hyphen; a repeated id numbered -1, -2, ...
function(heading_id inner taken result)
    string(REGEX REPLACE "<[^>]*>" "" text "${inner}")
    string(REGEX REPLACE "&[#a-zA-Z0-9]+;" "" text "${text}")
    string(REGEX REPLACE "[]!\"#$%&'()*+,./:;<=>?@[\\^`{|}~]" "" text "${text}")
    string(STRIP "${text}" text)
    string(TOLOWER "${text}" text)
    string(REPLACE " " "-" id "${text}")
    if(id STREQUAL "")
        set(id "section")
    endif()
    set(candidate "${id}")
    set(number 0)
    while(";${taken};" MATCHES ";${candidate};")
        math(EXPR number "${number} + 1")
        set(candidate "${id}-${number}")
    endwhile()
    set(${result} "${candidate}" PARENT_SCOPE)
endfunction()

# cmark-gfm writes each heading on a line of its own; headings inside code are escaped.
set(rest "${html}")
set(body "")
set(taken "")
set(contents "")
set(in_section FALSE)     # an <li> of a level-2 heading is open
set(in_subsection FALSE)  # and within it a <ul> of level-3 headings
while(rest MATCHES "<h([234])>([^\n]*)</h[234]>")
    set(heading "${CMAKE_MATCH_0}")
    set(level "${CMAKE_MATCH_1}")
    set(inner "${CMAKE_MATCH_2}")
    string(FIND "${rest}" "${heading}" at)
    string(LENGTH "${heading}" length)
    string(SUBSTRING "${rest}" 0 ${at} before)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)

    heading_id("${inner}" "${taken}" id)
    list(APPEND taken "${id}")
    string(APPEND body "${before}<h${level} id=\"${id}\">${inner} "
           "<a class=\"anchor\" href=\"#${id}\" title=\"Link to this section\">#</a></h${level}>")

    set(entry "<li><a href=\"#${id}\">${inner}</a>")
    if(level EQUAL 2)
        if(in_subsection)
            string(APPEND contents "</ul>\n")
            set(in_subsection FALSE)
        endif()
        if(in_section)
            string(APPEND contents "</li>\n")
        endif()
        string(APPEND contents "${entry}\n")
        set(in_section TRUE)
    elseif(level EQUAL 3)
        if(NOT in_subsection)
            string(APPEND contents "<ul>\n")
            set(in_subsection TRUE)
        endif()
        string(APPEND contents "${entry}</li>\n")
    endif()
endwhile()
string(APPEND body "${rest}")
if(in_subsection)
    string(APPEND contents "</ul>\n")
endif()
if(in_section)
    string(APPEND contents "</li>\n")
endif()

# The contents go before the first section, after the title and the introduction.
set(contents "<nav class=\"contents\">\n<p><strong>Contents</strong></p>\n<ul>\n${contents}</ul>\n</nav>\n")
string(FIND "${body}" "<h2 " first_section)
if(first_section EQUAL -1)
    string(APPEND body "${contents}")
else()
    string(SUBSTRING "${body}" 0 ${first_section} introduction)
    string(SUBSTRING "${body}" ${first_section} -1 sections)
    set(body "${introduction}${contents}${sections}")
endif()

file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html>
<head>
<meta charset=\"utf-8\">
<title>QRV Editor</title>
<style>
body { max-width: 60em; margin: 1em auto; padding: 0 1em; font-family: sans-serif; }
img { max-width: 100%; }
pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
th { background: #f4f4f4; }
nav.contents { background: #fafafa; border: 1px solid #ddd; padding: 0.5em 1em; }
a.anchor { color: #aaa; font-size: 0.8em; text-decoration: none; visibility: hidden; }
h2:hover a.anchor, h3:hover a.anchor, h4:hover a.anchor { visibility: visible; }
</style>
</head>
<body>
${body}</body>
</html>
")
