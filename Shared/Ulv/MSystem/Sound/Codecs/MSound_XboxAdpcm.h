// The Xbox ADPCM coder: IMA ADPCM with 4-bit codes in blocks of a fixed number of
// samples (64 on the Xbox), mono or stereo, as the console plays it without a software
// decoder (wave format tag 0x0069). It encodes and decodes blocks, and searches for the
// starting step index that gives the smallest error.
//
// Block of one channel: a 4-byte header (first sample as signed 16-bit, step index 0-88
// as a byte, a zero byte), then the codes of the other samples in 4-byte words of 8
// codes, the earlier sample in the lower nibble. A stereo block holds both headers
// first, then alternating words of channel 0 and channel 1. The predictor restarts at
// every header; the encoder's step index carries on from block to block.
#ifndef MSOUND_XBOXADPCM_H
#define MSOUND_XBOXADPCM_H

#include "Mrtc.h"

// The 20-byte wave format record of IMA ADPCM (and, in its first 16 bytes, of PCM).
class CXboxAdpcmFormat
{
public:
	enum
	{
		FORMAT_PCM = 1,
		FORMAT_XBOX_ADPCM = 105,
		RECORD_SIZE = 20,
	};

	uint16 m_FormatTag = 0;
	uint16 m_nChannels = 0;
	uint32 m_SamplesPerSec = 0;
	uint32 m_AvgBytesPerSec = 0;
	uint16 m_BlockAlign = 0;
	uint16 m_BitsPerSample = 0;
	uint16 m_ExtraSize = 0;      // ADPCM only: 2
	uint16 m_SamplesPerBlock = 0; // ADPCM only

	// The record as stored, little-endian: tag, channels, rate, average bytes per
	// second, block align, bits per sample, extra size, samples per block.
	void GetBytes(uint8 (&_Bytes)[RECORD_SIZE]) const;
};

class CXboxAdpcmCoder
{
public:
	enum
	{
		MODE_DECODE = 0,    // decode with the step indices of the headers
		MODE_ENCODE = 1,    // encode from the current step indices, report the error
		MODE_WHOLEFILE = 2, // try every start index for the whole wave, keep the best
		MODE_PERBLOCK = 3,  // choose the start index of every block on its own
		MAX_STEP_INDEX = 88,
	};

	CXboxAdpcmFormat m_Format;
	int m_Mode = 0;
	int m_StepIndex[2] = {0, 0}; // the encoder's current step index per channel
	int m_LastChosenIndex = -1;  // the index the whole-file search kept (-1 none)
	uint64 m_LastDifference = 0; // the error of the last search or check

	// Block align of an ADPCM block: 8 x ceil(ceil(channels x (samples - 1) x 4 / 8) / 8)
	// + 4 x channels (36 for mono, 72 for stereo at 64 samples per block).
	static int BlockAlign(int _nChannels, int _SamplesPerBlock);
	// Fills an ADPCM record: tag 105, 4 bits, extra size 2, the block align above and
	// average bytes = block align x rate / samples per block.
	static void MakeFormat(int _nChannels, int _Rate, int _SamplesPerBlock, CXboxAdpcmFormat& _Format);
	// Fills a 16-bit PCM record: tag 1, block align 2 x channels.
	static void MakePcmFormat(int _nChannels, int _Rate, CXboxAdpcmFormat& _Format);
	static bool IsValidFormat(const CXboxAdpcmFormat& _Format);
	static bool IsValidPcmFormat(const CXboxAdpcmFormat& _Format);

	// False for a record that is not a valid ADPCM record (or samples per block below
	// 2); otherwise keeps it and the mode, and resets both step indices to 0.
	bool Init(const CXboxAdpcmFormat& _Format, int _Mode);
	// Mode 0 decodes _nBlocks blocks at _pSrc into 16-bit PCM at _pDest (_nBlocks x
	// samples per block frames); the other modes encode that much PCM at _pSrc into
	// _nBlocks blocks at _pDest. The destination is cleared first. Modes 1 to 3 print
	// their progress and error to standard output; other modes do nothing. False when
	// a block to decode has a step index above 88.
	bool Convert(const void* _pSrc, void* _pDest, int _nBlocks);

	// Bytes of one block and frames of one block.
	int GetBlockSize() const { return m_Format.m_BlockAlign; }
	int GetBlockFrames() const { return m_Format.m_SamplesPerBlock; }

	// Encodes _nBlocks blocks from the current step indices, which carry on.
	void EncodeBlocks(const int16* _pSrc, uint8* _pDest, int _nBlocks);
	// Decodes _nBlocks blocks; false when a header's step index is above 88.
	bool DecodeBlocks(const uint8* _pSrc, int16* _pDest, int _nBlocks) const;
	// The search's error measure: per block the sum of squared differences over its
	// first 64 values, divided by 64 and the number of blocks, in 32.32 fixed point,
	// summed (saturating).
	uint64 Difference(const int16* _pOriginal, const int16* _pDecoded, int _nBlocks) const;

private:
	bool WholeFileSearch(const int16* _pSrc, uint8* _pDest, int _nBlocks);
	bool PerBlockSearch(const int16* _pSrc, uint8* _pDest, int _nBlocks);
};

#endif
