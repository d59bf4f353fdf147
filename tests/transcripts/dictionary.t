# Dictionary and vocabulary words at the prompt.

=== the search order right after start-up
--- in
ORDER
--- out
Search order: (FIND)
Current: (FIND)

=== selecting a vocabulary and making it current
--- in
VOCABULARY V1 V1 ORDER
DEFINITIONS ORDER
FORTH ORDER
--- out
Search order: V1 (FIND)
Current: (FIND)
Search order: V1 (FIND)
Current: V1
Search order: (FIND)
Current: V1

=== the extension vocabulary can be selected
--- in
KELVAROTH ORDER FORTH
--- out
Search order: KELVAROTH (FIND)
Current: (FIND)

=== vocabulary errors
args: -s --log-error
--- in
VOCABULARY HERE
VOCABULARY V1
VOCABULARY V1
VOCABULARY
--- err
ERROR: VOCABULARY: duplicate 'HERE'
ERROR: VOCABULARY: duplicate 'V1'
ERROR: VOCABULARY: missing name
