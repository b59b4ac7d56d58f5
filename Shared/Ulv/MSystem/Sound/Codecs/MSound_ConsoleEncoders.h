// The console sound encoders behind the GameCube and PlayStation 2 codecs: a narrow
// interface of entry points per console (the calls the codecs make), and the project's
// own implementation of each, installed by default.
//
// GameCube DSP ADPCM: frames of 14 samples in 8 bytes, a header byte (predictor pair
// index in bits 4-6, scale exponent in bits 0-3) and 14 signed 4-bit codes, the earlier
// sample in the high nibble. A sample decodes as
//     clamp16(((code << scale) << 11) + 1024 + c1 x h1 + c2 x h2) >> 11)
// with the predictor pair (c1, c2) of the frame (11-bit fixed point) and the last two
// decoded samples h1, h2. A channel's header holds the eight predictor pairs, the first
// frame's header byte and the history before the first sample, and the same for the
// loop start.
//
// PlayStation 2 VAG (SPU2 ADPCM): blocks of 28 samples in 16 bytes, a header byte
// (filter 0-4 in bits 4-7, shift 0-12 in bits 0-3), a flag byte, and 28 signed 4-bit
// codes, the earlier sample in the low nibble. A sample decodes as
//     clamp16(((code << 12) >> shift) + ((h1 x f0 + h2 x f1 + 32) >> 6))
// with the filter pairs (0, 0), (60, 0), (115, -52), (98, -55), (122, -60).
//
// The interfaces are process-wide settings of the compiler: a test or a host installs
// its own (one whose entry points are missing makes the codec refuse to encode) and
// puts the default back with null. Every entry point is called from one thread at a
// time.
#ifndef MSOUND_CONSOLEENCODERS_H
#define MSOUND_CONSOLEENCODERS_H

#include "Mrtc.h"

// ---------------------------------------------------------------------------------
// GameCube DSP ADPCM
// ---------------------------------------------------------------------------------
// A channel's header: 23 16-bit fields, in the processor's byte order in memory and
// big-endian in files (the codec swaps them).
struct CDspAdpcmHeader
{
	enum
	{
		NUM_FIELDS = 23,
		STORED_SIZE = 46,
	};
	int16 m_lCoef[16] = {};  // eight predictor pairs c1, c2 (11-bit fixed point)
	uint16 m_Gain = 0;       // 0
	uint16 m_PredScale = 0;  // header byte of the first frame
	int16 m_Yn1 = 0;         // history before the first sample
	int16 m_Yn2 = 0;
	uint16 m_LoopPredScale = 0; // header byte of the frame holding the loop start
	int16 m_LoopYn1 = 0;        // history before the loop start
	int16 m_LoopYn2 = 0;

	// The 23 fields in stored order as raw 16-bit values, and back.
	void GetFields(uint16 (&_lFields)[NUM_FIELDS]) const;
	void SetFields(const uint16 (&_lFields)[NUM_FIELDS]);
};

struct CDspAdpcmLibrary
{
	// Encodes _nFrames samples into _pAdpcm (getBytesForAdpcmBuffer bytes) and fills
	// the header's predictor pairs, first header byte and history.
	void (*encode)(const int16* _pPcm, uint8* _pAdpcm, CDspAdpcmHeader* _pHeader, uint32 _nFrames);
	// Decodes _nFrames samples from _pAdpcm (getBytesForAdpcmSamples bytes) into _pPcm
	// (getBytesForPcmBuffer bytes).
	void (*decode)(const uint8* _pAdpcm, int16* _pPcm, const CDspAdpcmHeader* _pHeader, uint32 _nFrames);
	uint32 (*getBytesForPcmBuffer)(uint32 _nFrames);
	uint32 (*getBytesForAdpcmBuffer)(uint32 _nFrames);
	// The channel's stored data size: 8 x (frames / 14), plus (frames % 14) + 2 for a
	// last partial frame (its unused bytes are 0).
	uint32 (*getBytesForAdpcmSamples)(uint32 _nFrames);
	uint32 (*getBytesForPcmSamples)(uint32 _nFrames);
	// The nibble address of a sample: two header nibbles per frame before its codes.
	uint32 (*getNibbleAddress)(uint32 _Sample);
	// Fills the loop fields of the header for a loop starting at _LoopStart, decoding
	// the data up to it.
	void (*getLoopContext)(const uint8* _pAdpcm, CDspAdpcmHeader* _pHeader, uint32 _LoopStart);
};

// The installed interface (the project's own unless another was installed).
const CDspAdpcmLibrary* MSound_GetDspAdpcmLibrary();
// Installs _pLibrary (not owned; must outlive its use); null installs the default.
void MSound_SetDspAdpcmLibrary(const CDspAdpcmLibrary* _pLibrary);
// The project's own DSP ADPCM encoder and decoder.
const CDspAdpcmLibrary* MSound_GetOwnDspAdpcmLibrary();

// ---------------------------------------------------------------------------------
// PlayStation 2 VAG
// ---------------------------------------------------------------------------------
// The encoder's state between blocks of one channel, owned by the caller.
struct CVagEncoderState
{
	int32 m_Hist1 = 0; // the last two decoded samples
	int32 m_Hist2 = 0;
	int32 m_Mode = 0;
};

enum
{
	// Block attributes of EncVag and the flag byte the project's encoder stores for
	// each.
	VAG_ATTR_1SHOT = 0,     // flag 0: a block of a sound played once (or streamed)
	VAG_ATTR_1SHOT_END = 1, // flag 1: the last block of a sound played once
	VAG_ATTR_LOOP_START = 2, // flag 6: the first block of a looping sound
	VAG_ATTR_LOOP_BODY = 3,  // flag 2
	VAG_ATTR_LOOP_END = 4,   // flag 3: the last block; playback jumps to the loop start

	VAG_BLOCK_SAMPLES = 28,
	VAG_BLOCK_SIZE = 16,
};

struct CVagLibrary
{
	// Starts a channel: clears the history.
	void (*EncVagInit)(CVagEncoderState* _pState, int _Mode);
	// Encodes 28 samples into one 16-byte block with the attribute's flag byte.
	void (*EncVag)(CVagEncoderState* _pState, const int16* _pPcm, uint8* _pBlock, int _Attribute);
	// Ends a channel.
	void (*EncVagFin)(CVagEncoderState* _pState);
};

const CVagLibrary* MSound_GetVagLibrary();
void MSound_SetVagLibrary(const CVagLibrary* _pLibrary);
const CVagLibrary* MSound_GetOwnVagLibrary();

#endif
