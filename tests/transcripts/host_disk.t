# The host's block device at start-up: the disk image option and its failures, and the RAM disk
# sizes. The size of a RAM disk shows as the last valid block number of its volume (1 MiB: 2390,
# 2 MiB: 3158, 64 GiB: 50328665). Image files that need content are covered by the host disk unit tests.

=== an empty --disk-img silently uses the default 1 MiB RAM disk
args: -s --log-warn --disk-img=
--- in
2390 BLOCK DROP 1 .
2391 BLOCK DROP 2 .
--- out
1 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
--- status
0

=== a disk image that does not exist falls back to a RAM disk of the --ram-disk size
args: -s --log-warn --disk-img=no-such.img --ram-disk=2
--- in
3158 BLOCK DROP 1 .
3159 BLOCK DROP 2 .
--- out
1 \c
--- err
WARN: Disk image 'no-such.img' not found or not accessible; falling back to RAM disk
WARN: Some system tests marked as unimplemented due to system-level effects
--- status
0

=== --ram-disk sets the RAM disk size in MiB
args: -s --log-warn --ram-disk=2
--- in
3158 BLOCK DROP 1 .
3159 BLOCK DROP 2 .
--- out
1 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects

=== a large RAM disk costs only the pages it uses
args: -s --log-warn --ram-disk=65536
--- in
50328665 BLOCK DROP 1 .
50328666 BLOCK DROP 2 .
65536 BLOCK C@ .
--- out
1 0 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
--- status
0

=== a RAM disk of 2^32 blocks or more cannot be addressed and stops start-up
args: -s --ram-disk=4194304
--- out
--- err
Failed to allocate RAM-disk (4398046511104 bytes)
--- status
1

=== the largest --ram-disk value is refused the same way
args: -s --ram-disk=4294967295
--- out
--- err
Failed to allocate RAM-disk (4503599626321920 bytes)
--- status
1

=== a readable file that holds no whole block stops start-up
args: -s --disk-img=/dev/null
--- in
1 .
--- out
--- err
Failed to open disk image '/dev/null' (rc=-1)
--- status
1

=== a directory passes the read probe but cannot be opened as an image
args: -s --disk-img=.
--- in
1 .
--- out
--- err
Failed to open disk image '.' (rc=-3)
Is a directory
--- status
1
