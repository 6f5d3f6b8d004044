# One command's --help (CLI11's layout) as a man page subsection: its usage as the
# heading, its description, then its arguments and options as tagged paragraphs.
# --help itself is left out: every command takes it.

function roff(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    sub(/^[.']/, "\\\\&&", text)
    return text
}

# "ARCHIVE TEXT REQUIRED" -> ARCHIVE, "FILE TEXT ..." -> FILE...; "-v,--verbose" and
# "--entries LIST": the options in bold, a value in italics.
function term(text, words, count, i, shown) {
    count = split(text, words, " ")
    if (section == "Positionals") {
        return "\\fI" words[1] (text ~ /\.\.\.$/ ? "...": "") "\\fR"
    }
    shown = "\\fB" roff(words[1]) "\\fR"
    gsub(/,/, "\\fR, \\fB", shown)
    for (i = 2; i <= count; ++i) {
        shown = shown " \\fI" roff(words[i]) "\\fR"
    }
    return shown
}

# CLI11 writes options that exclude each other as "--a Excludes: --b"; the page says it in
# the description instead.
function flush(excluded) {
    if (pending != "" && pending !~ /^-h,--help$/) {
        if (match(pending, / Excludes: /)) {
            excluded = substr(pending, RSTART + RLENGTH)
            pending = substr(pending, 1, RSTART - 1)
            described = described " (not with " excluded ")"
        }
        print ".TP"
        print term(pending)
        print roff(described)
    }
    pending = ""
    described = ""
}

NR == 1 { description = $0; next }
/^Usage: / {
    usage = $0
    sub(/^Usage: [^ ]*qrv /, "qrv ", usage)
    sub(/ \[OPTIONS\]/, "", usage)
    print ".SS \"" roff(usage) "\""
    print roff(description)
    next
}
/^[A-Za-z]+:$/ { flush(); section = substr($0, 1, length($0) - 1); next }
/^$/ { next }
/^  [^ ]/ {
    flush()
    line = substr($0, 3)
    if (match(line, /  +/)) {
        pending = substr(line, 1, RSTART - 1)
        described = substr(line, RSTART + RLENGTH)
    } else {
        pending = line
    }
    next
}
/^   +/ { sub(/^ +/, ""); described = described (described == "" ? "" : " ") $0; next }
END { flush() }
