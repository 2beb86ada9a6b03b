; SPDX-License-Identifier: MIT
; ksspack demo song, for the test replayer (replayer.asm): the fields of
; the editor's song file that the converter reads, then our note data.
;
; Assemble: pasmo demo_song.asm DEMO.MBM

; PSG tone periods (3579545 / (32 * Hz)), channel A
C4      EQU 428
D4      EQU 381
E4      EQU 339
F4      EQU 320
G4      EQU 285
A4      EQU 254
B4      EQU 226
C5      EQU 214
D5      EQU 190
E5      EQU 170

; One tick is one play call (1/60 s NTSC, 1/50 s PAL).
QUARTER EQU 12                  ; quarter note
HALF    EQU 24                  ; half note

TONE MACRO period,ticks
        DB 1, ticks
        DW period
        ENDM
REST MACRO ticks
        DB 2, ticks
        DW 0
        ENDM
; A tone taken from the kit: 0 its first 56 bytes, 1 bank 4, 2 bank 5.
KIT MACRO piece,ticks
        DB 3, ticks
        DW piece
        ENDM

        ORG 0
        DB 0                    ; anything but FFh
        DS 207-$
        DB "ksspack demo: a tune for the PSG"
        DS 247-$                ; title: 40 bytes
        DS 320-$
        DB "DEMO    "           ; kit name: DEMO.MBK beside the song
        DS 512-$

        DB "NOTE"
        TONE C4,QUARTER
        TONE E4,QUARTER
        TONE G4,QUARTER
        KIT 0,QUARTER                 ; C5 from the kit
        TONE B4,QUARTER
        TONE G4,QUARTER
        TONE D5,HALF
        TONE A4,QUARTER
        TONE F4,QUARTER
        KIT 1,QUARTER                 ; D4 from the kit
        TONE F4,QUARTER
        TONE E4,QUARTER
        TONE G4,QUARTER
        KIT 2,HALF                 ; E5 from the kit
        TONE D4,QUARTER
        TONE G4,QUARTER
        TONE B4,QUARTER
        TONE D5,QUARTER
        TONE C5,HALF
        TONE C4,HALF
        REST HALF
        DB 0, 0
        DW 0                    ; end: start over

        END
