; SPDX-License-Identifier: MIT
; ksspack test replayer: a tiny PSG replayer in the shape of a replayer
; driver file, so that converted files can be heard and checked in a KSS
; player. It serves the demo and the tests only; it knows nothing of the
; editor's song format, and real songs need the editor's own driver.
;
; Assemble: pasmo replayer.asm MBDRV.BIN
;
; File: a BLOAD prefix (FEh, start, end, exec), then the image, built to
; run at 4000h: "AB" 0 0, twelve bytes that the converter overwrites with
; its entry table, the three entry names each with a zero byte and the
; entry's address, then code and data.
;
; Song data (ours), at song offset 512, which the boot code brings to
; 8200h in segment 0:
;   "NOTE"                      magic; without it the replayer stays silent
;   events of 4 bytes each:     kind, ticks (1-255), value (word)
;     kind 0  end: start over at the first event (value unused)
;     kind 1  tone: value is the PSG tone period of channel A (1-4095)
;     kind 2  rest: channel A silent
;     kind 3  kit tone: value 0-2 picks the period found in the kit (a rest
;             when the song has no kit)
; One tick is one play call: 60 a second with NTSC timing, 50 with PAL.
; Events that would run past the end of page 2 count as the end.
;
; Kit data (ours): the last word of each of the kit's three pieces is a
; PSG tone period: kit bytes 54-55 (the 56 bytes that the boot code puts at
; 8000h in segment 3), the last word of bank 4 and the last word of bank 5
; (each at BFFEh while its segment shows in page 2). The kit loader steps
; through segments 3, 4 and 5 with BDOS random block reads, as a driver
; that reads its kit from disk would, and keeps the three periods in its
; own data below, since page 2 changes afterwards.
;
; All state lives in this image's data bytes (page 1): their values come
; with the file, so a song without a kit, whose kit loader is never
; called, finds "no kit" there and not whatever RAM held.

BDOS            EQU 0F37Dh      ; the boot image's BDOS substitute
RANDOM_READ     EQU 27h         ; selects the next segment in page 2
HTIMI           EQU 0FD9Fh      ; timer hook, the KSS play address
PARAMS_SEGMENT  EQU 0DA02h      ; segment that shows in page 2 for play

PSG_SELECT      EQU 0A0h
PSG_WRITE       EQU 0A1h
PSG_PERIOD_LO   EQU 0           ; channel A tone period, low 8 bits
PSG_PERIOD_HI   EQU 1           ; channel A tone period, high 4 bits
PSG_MIXER       EQU 7
PSG_VOLUME_A    EQU 8
MIXER_TONE_A    EQU 0BEh        ; tone A only, no noise; port B output
VOLUME_ON       EQU 15

SONG_SEGMENT    EQU 0           ; where the boot code copied the song
SONG_DATA       EQU 8200h       ; song offset 512
SONG_EVENTS     EQU SONG_DATA+4
PAGE2_END_HIGH  EQU 0C0h        ; high byte of the first address past page 2

KIT_HEAD_TONE   EQU 8036h       ; kit bytes 54-55, segment 3
KIT_BANK_TONE   EQU 0BFFEh      ; last word of banks 4 and 5

EVENT_END       EQU 0
EVENT_TONE      EQU 1
EVENT_REST      EQU 2
EVENT_KIT       EQU 3
EVENT_SIZE      EQU 4
KIT_TONES       EQU 3

LAYOUT_LIMIT    EQU 7FFFh-56    ; the kit's 56 bytes follow the image

; --- BLOAD prefix ------------------------------------------------------
        ORG 4000h-7
        DB 0FEh
        DW IMAGE, IMAGE_END-1, PLAY_START

; --- image, at 4000h ---------------------------------------------------
IMAGE:
        DB "AB", 0, 0
        DS 12                   ; the converter's entry table goes here
        DB "MBPLAY", 0
        DW PLAY_START
        DB "MBMLOAD", 0
        DW SONG_LOAD
        DB "MBKLOAD", 0
        DW KIT_LOAD

; --- kit load: called once, with the kit's first 56 bytes at 8000h in
; segment 3 and the boot image's segment counter at 3 ------------------
KIT_LOAD:
        CALL NEXT_SEGMENT       ; segment 3: the kit's first 56 bytes
        LD HL,(KIT_HEAD_TONE)
        LD (KIT_PERIODS),HL
        CALL NEXT_SEGMENT       ; segment 4: bank 4
        LD HL,(KIT_BANK_TONE)
        LD (KIT_PERIODS+2),HL
        CALL NEXT_SEGMENT       ; segment 5: bank 5
        LD HL,(KIT_BANK_TONE)
        LD (KIT_PERIODS+4),HL
        LD A,1
        LD (KIT_LOADED),A
        RET

; One random block read of a 16 KB record: the next kit segment shows in
; page 2 afterwards.
NEXT_SEGMENT:
        LD DE,FCB
        LD HL,1                 ; records
        LD C,RANDOM_READ
        JP BDOS

; --- song load: called once, with the song at 8000h in segment 0 -------
SONG_LOAD:
        XOR A                   ; SONG_SEGMENT: keep it in page 2 for play
        LD (PARAMS_SEGMENT),A
        LD (PLAYING),A
        LD (REMAIN),A
        LD HL,SONG_EVENTS
        LD (NEXT_EVENT),HL
        LD HL,SONG_DATA         ; "NOTE" and a first event that is not
        LD DE,MAGIC             ; the end, or the song stays silent
        LD B,4
SONG_LOAD_MAGIC:
        LD A,(DE)
        CP (HL)
        RET NZ
        INC HL
        INC DE
        DJNZ SONG_LOAD_MAGIC
        LD A,(HL)
        CP EVENT_END
        RET Z
        LD A,1
        LD (PLAYING),A
        RET

; --- play start: PSG set up, then the timer hook -----------------------
PLAY_START:
        LD A,PSG_MIXER
        OUT (PSG_SELECT),A
        LD A,MIXER_TONE_A
        OUT (PSG_WRITE),A
        CALL SILENCE
        LD HL,HOOK              ; H.TIMI: far call of TICK
        LD DE,HTIMI
        LD BC,5
        LDIR
        RET

HOOK:
        RST 30h                 ; CALLF
        DB 0                    ; slot
        DW TICK
        RET

; --- tick: one play call -----------------------------------------------
TICK:
        LD A,(PLAYING)
        OR A
        RET Z
        LD HL,REMAIN            ; the current event goes on
        LD A,(HL)
        OR A
        JR Z,TICK_FETCH
        DEC (HL)
        RET
TICK_FETCH:
        LD HL,(NEXT_EVENT)
        LD A,H                  ; past page 2 counts as the end
        CP PAGE2_END_HIGH
        JR NC,TICK_RESTART
        LD A,(HL)
        CP EVENT_END
        JR NZ,TICK_EVENT
TICK_RESTART:
        LD HL,SONG_EVENTS       ; song load made sure this is no end
        LD A,(HL)
TICK_EVENT:
        INC HL
        LD B,(HL)               ; ticks
        INC HL
        LD E,(HL)               ; value
        INC HL
        LD D,(HL)
        INC HL
        LD (NEXT_EVENT),HL
        DEC B                   ; this call is the event's first tick
        LD HL,REMAIN
        LD (HL),B
        CP EVENT_TONE
        JR Z,TONE
        CP EVENT_KIT
        JR NZ,SILENCE           ; rest, or an unknown kind
        LD A,(KIT_LOADED)       ; kit tone: a rest without a kit
        OR A
        JR Z,SILENCE
        LD A,E
        CP KIT_TONES
        JR NC,SILENCE
        ADD A,A
        LD E,A
        LD D,0
        LD HL,KIT_PERIODS
        ADD HL,DE
        LD E,(HL)
        INC HL
        LD D,(HL)
; DE: tone period of channel A, sounded at full volume.
TONE:
        LD A,PSG_PERIOD_LO
        OUT (PSG_SELECT),A
        LD A,E
        OUT (PSG_WRITE),A
        LD A,PSG_PERIOD_HI
        OUT (PSG_SELECT),A
        LD A,D
        OUT (PSG_WRITE),A
        LD A,PSG_VOLUME_A
        OUT (PSG_SELECT),A
        LD A,VOLUME_ON
        OUT (PSG_WRITE),A
        RET

SILENCE:
        LD A,PSG_VOLUME_A
        OUT (PSG_SELECT),A
        XOR A
        OUT (PSG_WRITE),A
        RET

; --- data ----------------------------------------------------------------
MAGIC:          DB "NOTE"
PLAYING:        DB 0            ; 1 once song load found note data
REMAIN:         DB 0            ; ticks left of the current event
NEXT_EVENT:     DW SONG_EVENTS
KIT_LOADED:     DB 0            ; 1 once kit load ran
KIT_PERIODS:    DW 0, 0, 0      ; from the kit head, bank 4, bank 5
FCB:            DS 37           ; file control block for the reads

; A driver file holds at least 256 bytes.
        IF $ - (4000h-7) LT 256
        DS 256 - ($ - (4000h-7))
        ENDIF
IMAGE_END:

        IF IMAGE_END GT LAYOUT_LIMIT + 1
        .ERROR image too long: the kit's 56 bytes must end by 7FFFh
        ENDIF

        END
