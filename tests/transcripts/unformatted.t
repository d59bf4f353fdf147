# Writes to a volume that is not formatted yet, on the default RAM disk (2048..2390, unformatted at
# every start): each refusal names the word and the block and says how to format the volume, so no
# write is taken for kept when it was not. Refusals for other reasons stay bare. A RAM disk mounts
# without a warning; disk images, which do warn, are covered by the volume mount unit tests.

=== every write an unformatted volume refuses says so and how to format it
args: -s --log-warn
--- in
2048 BLOCK 65 SWAP C! UPDATE 1 .
2048 BUFFER 2 .
EMPTY-BUFFERS 2390 BUFFER 3 .
1 2049 BLK-ACL-ALLOW! 4 .
7 2049 BLK-ACL-TTL! 5 .
2048 2060 RELOCATE-BLOCK 6 .
2048 BLOCK C@ . 2390 BLOCK C@ . FLUSH SAVE-BUFFERS 7 .
--- out
0 0 7 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
ERROR: UPDATE: block 2048 is on an unformatted volume; format it once with 2048 BLK-CONFIRM-FORMAT
ERROR: BUFFER: block 2048 is on an unformatted volume; format it once with 2048 BLK-CONFIRM-FORMAT
ERROR: BUFFER: block 2390 is on an unformatted volume; format it once with 2048 BLK-CONFIRM-FORMAT
ERROR: BLK-ACL-ALLOW!: block 2049 is on an unformatted volume; format it once with 2048 BLK-CONFIRM-FORMAT
ERROR: BLK-ACL-TTL!: block 2049 is on an unformatted volume; format it once with 2048 BLK-CONFIRM-FORMAT
ERROR: RELOCATE-BLOCK: block 2060 is on an unformatted volume; format it once with 2048 BLK-CONFIRM-FORMAT

=== refusals for other reasons keep their bare error
args: -s --log-warn
--- in
EMPTY-BUFFERS 2048 SCR ! UPDATE 1 .
2391 BUFFER 2 .
0 BUFFER 3 .
5 2100 RELOCATE-BLOCK 4 .
1 BLOCK DROP UPDATE FLUSH 5 .
--- out
5 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: blk: refused cross-device relocate LBN 5 -> 2100

=== once formatted, the same writes are kept without a word
args: -s --log-warn
--- in
2390 BLK-CONFIRM-FORMAT
2048 BLOCK 65 SWAP C! UPDATE 1 .
66 2048 BUFFER C! 2 .
1 2049 BLK-ACL-ALLOW! 7 2049 BLK-ACL-TTL! 3 .
2048 2060 RELOCATE-BLOCK 4 .
FLUSH EMPTY-BUFFERS 2060 BLOCK C@ . 2049 BLK-ACL-ALLOW@ . 2049 BLK-ACL-TTL@ .
--- out
1 2 3 4 66 1 7 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
