// The PlayStation 2 codec (id "SPU2"): waves compressed into the console's VAG ADPCM
// through the VAG entry points installed at construction (the project's own encoder
// unless another interface was installed; see MSound_ConsoleEncoders.h).
//
// Stream after the codec id and the wave record: zero bytes up to the next file
// position that is a multiple of 2024, then per channel a stream of 16-byte blocks
// that begins with a block of zeros, the channels interleaved in pieces of the
// interleave size ("ZDK_SPU2INTERLEAVE" of the system registry, 8192 by default), the
// last piece of each channel padded with zeros to the full size. A streamed wave's
// channel stream is a whole number of pieces.
#ifndef MSOUND_CODEC_SPU2_H
#define MSOUND_CODEC_SPU2_H

#include "Sound/Codecs/MSound_Codec.h"
#include "Sound/Codecs/MSound_ConsoleEncoders.h"

class CMSound_Codec_SPU2 : public CSCC_Codec
{
	MRTC_DECLARE;

public:
	enum
	{
		DEFAULT_INTERLEAVE = 8192,
		DATA_ALIGN = 2024,
	};

	bool m_bLibraryReady;
	CVagLibrary m_Library;
	int m_Quality;
	int m_Interleave;

	// Takes the installed entry points and the interleave size, which it logs.
	CMSound_Codec_SPU2();
	~CMSound_Codec_SPU2() override;

	// False when the entry points are not ready.
	bool CreateEncoder(fp32 _Quality) override;
	// Encodes all of the input at once (*_pBytes becomes 0, the data pointer stays);
	// 8-bit waves become 16-bit and the record says so. False when not ready.
	// CCExceptions (from "Encode"): other than 1 or 2 channels; samples of 3, 4 or
	// another number of bytes.
	bool AddData(void** _ppData, int* _pBytes) override;
	// True; the codec does not decode.
	bool CreateDecoder(int _Param) override;
	// False.
	bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) override;
	bool SeekData(int _Frame) override;
	// Releases the entry points (once).
	void Close() override;
};

#endif
