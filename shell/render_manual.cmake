# Renders README.md into the manual page: cmark's HTML inside a page of its own, with
# the character set and a title, so that a browser shows the Chinese texts right.
# Run as: cmake -DCMARK=... -DINPUT=README.md -DOUTPUT=manual.html -P render_manual.cmake
execute_process(COMMAND ${CMARK} --to html ${INPUT}
                OUTPUT_VARIABLE body RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmark failed on ${INPUT}: ${result}")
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
</style>
</head>
<body>
${body}</body>
</html>
")
