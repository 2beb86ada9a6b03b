; SPDX-License-Identifier: MIT
; ksspack demo kit, for the test replayer (replayer.asm): 32824 bytes, the
; least a kit may hold. The replayer takes a PSG tone period from the last
; word of each of the kit's three pieces: the first 56 bytes (which the
; KSS file carries with the driver), bank 4 and bank 5.
;
; Assemble: pasmo demo_kit.asm DEMO.MBK

HEAD    EQU 56
BANK    EQU 16384

        ORG 0
        DB "ksspack demo kit"
        DS HEAD-2-$
        DW 214                  ; C5
        DS HEAD+BANK-2-$
        DW 381                  ; D4
        DS HEAD+2*BANK-2-$
        DW 170                  ; E5

        END
