# help2man makes the command list of `qrv --help` ("Subcommands:") a subsection of OPTIONS.
# The COMMANDS section (command_sections.sh) describes every command in full, so the
# short list goes: from its heading up to the paragraph after it, or the next section.
/^\.SS "Subcommands:"$/,/^\.\(PP\|SH\)/{
    /^\.\(PP\|SH\)/!d
}
