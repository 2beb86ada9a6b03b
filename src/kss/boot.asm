; SPDX-License-Identifier: MIT
; ksspack boot image: 512 bytes of Z80 code and data loaded by the KSS
; player at 3E00h-3FFFh, directly below the replayer driver (4000h on).
;
; It gives the driver a minimal MSX environment (six system entries pointed
; at small routines here), empties the timer hook H.TIMI (the KSS play
; address), fills the driver's parameter block, moves the kit's first 56
; bytes into segment 3 and the song's first 16 KB from segment 6 into
; segment 0, then calls the driver's kit load, song load and play start.
;
; Every routine sits at a fixed address: the KSS header, the init routine
; and the driver's patched entries refer to them. AT stops the assembly
; when a routine does not start where the map says, so a change of length
; cannot slip through.
;
; Assemble: pasmo boot.asm boot.bin   (exactly 512 bytes)
; The program carries the same bytes as kBootImageBytes in boot_image.cpp;
; a test assembles this file and compares the two byte for byte.

; --- addresses outside the image ---------------------------------------
CALSLT          EQU 001Ch       ; MSX BIOS entries patched with jumps
DCOMPR          EQU 0020h
CALLF           EQU 0030h
CHGCPU          EQU 0180h
GETCPU          EQU 0183h
BDOS            EQU 0F37Dh      ; Disk BASIC's BDOS entry
HTIMI           EQU 0FD9Fh      ; timer hook, the KSS play address

ENTRY_LENGTH    EQU 4000h       ; entry table: driver image length word
ENTRY_PLAY      EQU 4004h       ; play start slot (MBPLAY)
ENTRY_KIT       EQU 4008h       ; kit load slot (MBKLOAD, RET without kit)
ENTRY_SONG      EQU 400Ch       ; song load slot (MBMLOAD)

PAGE2           EQU 8000h       ; the 16 KB window switched by port 0FEh
SEGMENT_PORT    EQU 0FEh
BOUNCE          EQU 0C000h      ; 4 KB bounce buffer in page 3
PIECE           EQU 1000h
PARAMS          EQU 0DA00h      ; driver parameter block, 31 bytes
PARAMS_DEVICE   EQU PARAMS+0
PARAMS_SEGMENT  EQU PARAMS+2
PARAMS_ADDRESS  EQU PARAMS+3
PARAMS_LENGTH   EQU 31

KIT_HEAD        EQU 56          ; kit bytes carried in the initial data
KIT_SEGMENT     EQU 3           ; where they go, and the first BDOS segment
SONG_SEGMENT    EQU 6           ; the song's bank
COPY_SEGMENT    EQU 0           ; where the driver finds the song

OP_JP           EQU 0C3h
OP_RET          EQU 0C9h
RANDOM_READ     EQU 27h         ; BDOS random block read

GUARD_STACK     EQU BDOS        ; init's stack at most: below the BDOS jump

; AT addr: the next byte must be at addr.
AT MACRO addr
        IF $ NE addr
        .ERROR layout: routine does not start at its address
        ENDIF
        ENDM

; JUMP_AT entry,target: writes "JP target" at entry; A holds OP_JP.
JUMP_AT MACRO entry,target
        LD HL,target
        LD (entry),A
        LD (entry+1),HL
        ENDM

        ORG 3E00h

; --- 3E00h: tag, device digit, spaces, title ---------------------------
        AT 3E00h
        DB "MBM"
DEVICE_DIGIT:
        DB "0"                  ; '0', '1' or '2', set per song
        DB "            "       ; 12 spaces
        AT 3E10h
        DS 48                   ; title: 40 song bytes, 8 zeros, set per song

; --- 3E40h: init routine -----------------------------------------------
; Runs once, interrupts disabled throughout; returns with EI; RET.
        AT 3E40h
INIT:
        DI
        LD A,OP_JP              ; A stays JP through the six patches
        JUMP_AT CALSLT,BARE_RET
        JUMP_AT DCOMPR,COMPARE
        JUMP_AT CALLF,FAR_CALL
        JUMP_AT CHGCPU,BARE_RET
        JUMP_AT GETCPU,CPU_ANSWER
        JUMP_AT BDOS,BDOS_ENTRY

        LD A,OP_RET             ; H.TIMI: five returns until the driver hooks it
        LD (HTIMI),A
        LD (HTIMI+1),A
        LD (HTIMI+2),A
        LD (HTIMI+3),A
        LD (HTIMI+4),A

        LD HL,PARAMS            ; clear the parameter block: the zero stored
        LD DE,PARAMS+1          ; first is carried on through the other 30
        LD BC,PARAMS_LENGTH-1
        LD (HL),0
        LDIR

        LD A,(DEVICE_DIGIT)     ; '0'..'2' -> device number 0..2
        AND 3
        LD (PARAMS_DEVICE),A
        LD A,KIT_SEGMENT
        LD (PARAMS_SEGMENT),A
        LD HL,PAGE2
        LD (PARAMS_ADDRESS),HL

        LD HL,(ENTRY_LENGTH)    ; first byte after the driver image
        LD DE,ENTRY_LENGTH
        ADD HL,DE
        LD DE,PAGE2
        LD BC,KIT_HEAD
        LD A,KIT_SEGMENT
        OUT (SEGMENT_PORT),A
        LDIR                    ; kit head to 8000h in segment 3

        EX AF,AF'               ; A' = 0, F' = Z and P/V (44h)
        LD A,0
        OR A
        EX AF,AF'

        LD A,KIT_SEGMENT        ; random block reads start at segment 3
        LD (SEGMENT_COUNTER),A
        CALL ENTRY_KIT
        CALL SONG_COPY
        LD A,(PARAMS_SEGMENT)   ; the kit load may have moved it on
        LD (SEGMENT_COUNTER),A
        CALL ENTRY_SONG
        LD A,(PARAMS_SEGMENT)   ; the song load may have moved it on
        OUT (SEGMENT_PORT),A
        CALL ENTRY_PLAY
        EI                      ; no interrupt before the RET has run
        RET

; --- 3EE0h: song copy ----------------------------------------------------
; Copies page 2 of segment 6 to segment 0 in four 4 KB pieces through the
; bounce buffer; returns with segment 0 selected.
        AT 3EE0h
SONG_COPY:
        LD B,4                  ; pieces left
        LD HL,PAGE2             ; current piece
SONG_COPY_PIECE:
        PUSH BC
        PUSH HL
        LD DE,BOUNCE
        LD BC,PIECE
        LD A,SONG_SEGMENT
        OUT (SEGMENT_PORT),A
        LDIR                    ; segment 6 piece -> bounce buffer
        POP DE
        LD HL,BOUNCE
        LD BC,PIECE
        XOR A                   ; COPY_SEGMENT
        OUT (SEGMENT_PORT),A
        LDIR                    ; bounce buffer -> segment 0 piece
        PUSH DE                 ; DE is the next piece now
        POP HL
        POP BC
        DJNZ SONG_COPY_PIECE
        RET

; --- 3F05h: compare, the DCOMPR target ---------------------------------
; Flags of HL - DE (Z when equal, C when HL < DE); registers kept.
        AT 3F05h
COMPARE:
        PUSH HL
        PUSH DE
        SCF
        CCF                     ; carry clear for SBC
        SBC HL,DE
        POP DE
        POP HL
        RET

; --- 3F0Eh: BDOS substitute --------------------------------------------
; Function 27h (random block read) selects the counter's segment in page 2
; and advances the counter; no data moves. Every function answers A = 0.
        AT 3F0Eh
BDOS_ENTRY:
        LD A,C
        CP RANDOM_READ
        JR NZ,CPU_ANSWER
        LD A,(SEGMENT_COUNTER)
        OUT (SEGMENT_PORT),A
        INC A
        LD (SEGMENT_COUNTER),A
        AT 3F1Ch
CPU_ANSWER:                     ; GETCPU target: A = 0, Z set, C clear
        XOR A
        AT 3F1Dh
BARE_RET:                       ; CALSLT and CHGCPU target
        RET

; --- 3F1Eh: far-call substitute, the CALLF target ----------------------
; The caller's RST 30h is followed by a slot byte and an address. The slot
; byte becomes JP, and the return lands on it: the target runs in the
; memory present, with registers and flags as the caller left them.
        AT 3F1Eh
FAR_CALL:
        EX (SP),HL              ; HL -> slot byte
        PUSH AF
        LD A,OP_JP
        LD (HL),A
        POP AF
        EX (SP),HL
        RET

; --- 3F26h: segment counter ----------------------------------------------
        AT 3F26h
SEGMENT_COUNTER:
        DB 0
        DS 3F30h-$

; --- 3F30h: stack guard, the KSS init address --------------------------
; Init writes the BDOS jump at F37Dh-F37Fh. Players call init on stacks of
; their own: one with SP = F380h keeps its return address at F37Eh-F37Fh,
; which that jump would overwrite; another keeps code of its own just
; below F37Dh (a HALT at F37Ch that it returns to), which a stack moved
; to F37Dh would overwrite. So init runs on the lower of the player's
; stack and F37Dh, and the player's return address and stack are kept
; here and restored afterwards.
        AT 3F30h
GUARD:
        DI
        POP HL                  ; the player's return address
        LD (GUARD_RETURN),HL
        LD (GUARD_SP),SP        ; the player's stack, less that address
        LD HL,0
        ADD HL,SP
        LD DE,GUARD_STACK       ; the BDOS entry that init patches
        OR A
        SBC HL,DE               ; carry: the player's stack lies below it
        JR C,GUARD_CALL         ; then init runs on that stack
        LD SP,GUARD_STACK       ; else just below the BDOS entry
GUARD_CALL:
        CALL INIT
        DI
        LD SP,(GUARD_SP)
        LD HL,(GUARD_RETURN)
        EI
        JP (HL)
        AT 3F55h
GUARD_RETURN:
        DW 0
GUARD_SP:
        DW 0

        AT 3F59h
        DS 4000h-$
        AT 4000h

        END
