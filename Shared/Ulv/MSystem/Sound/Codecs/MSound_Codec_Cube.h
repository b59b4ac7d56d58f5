// The GameCube codec (id "Cube"): waves compressed into the console's DSP ADPCM
// through the DSP ADPCM entry points installed at construction (the project's own
// encoder unless another interface was installed; see MSound_ConsoleEncoders.h).
//
// Stream after the codec id and the wave record: one 46-byte big-endian channel header
// per channel, then the ADPCM data of the channels in 4096-byte pieces, alternating
// channels (the last piece of a channel may be shorter). Streamed waves are padded to
// a multiple of 56 frames.
#ifndef MSOUND_CODEC_CUBE_H
#define MSOUND_CODEC_CUBE_H

#include "Sound/Codecs/MSound_Codec.h"
#include "Sound/Codecs/MSound_ConsoleEncoders.h"

class CMSound_Codec_Cube : public CSCC_Codec
{
	MRTC_DECLARE;

public:
	enum
	{
		PIECE_SIZE = 4096,
		STREAM_FRAME_MULTIPLE = 56,
	};

	bool m_bLibraryReady;          // every entry point was found
	CDspAdpcmLibrary m_Library;    // the entry points, as installed at construction
	int m_Quality;                 // stored by CreateEncoder, not used further
	bool m_bDecoded;               // GetData has delivered the wave

	// Takes the installed entry points; ready only when all eight are present.
	CMSound_Codec_Cube();
	~CMSound_Codec_Cube() override;

	// False when the entry points are not ready.
	bool CreateEncoder(fp32 _Quality) override;
	// Encodes all of the input at once (*_pBytes becomes 0); false when not ready.
	// CCExceptions (from "Encode"): other than 1 or 2 channels; samples of 3, 4 or
	// another number of bytes.
	bool AddData(void** _ppData, int* _pBytes) override;
	// Marks the data native (bit 31 of word A) and sets bit 0 of word B: true.
	bool CreateDecoder(int _Param) override;
	// Decodes the whole wave in one call into the request as signed 16-bit samples
	// (interleaved for stereo, at most *_pBytes bytes; *_pBytes becomes 0) and returns
	// false; later calls deliver nothing. A stream shorter than the record's frame
	// count says raises the file's CCException before anything is decoded.
	bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) override;
	// False.
	bool SeekData(int _Frame) override;
	// Releases the entry points (once; later calls do nothing).
	void Close() override;

	// A channel's stored data size for a frame count: 8 x (n / 14), plus (n % 14) + 2
	// for a last partial frame.
	static uint32 GetChannelDataSize(uint32 _nFrames);
};

#endif
