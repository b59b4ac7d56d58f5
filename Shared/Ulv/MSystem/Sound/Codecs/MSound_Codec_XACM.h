// The Xbox ADPCM codec (id "XACM"): waves compressed for the Xbox into blocks of 64
// samples per channel (36 bytes mono, 72 stereo) that the console plays as they are.
// Encoding tries every starting step index over the whole wave and keeps the best.
// On this platform the codec does not decode: its decoder marks the data as native and
// delivers nothing.
#ifndef MSOUND_CODEC_XACM_H
#define MSOUND_CODEC_XACM_H

#include "Sound/Codecs/MSound_Codec.h"

class CMSound_Codec_XACM : public CSCC_Codec
{
	MRTC_DECLARE;

public:
	enum
	{
		SAMPLES_PER_BLOCK = 64,
	};

	// Nothing to prepare: true.
	bool CreateEncoder(fp32 _Quality) override;
	// Encodes all of the input in one call (*_pBytes becomes 0, *_ppData moves past
	// it). Frames are padded with silence to whole blocks (a console warning says so;
	// 16-bit waves then get the padded frame count); 8-bit samples become 16-bit as
	// (v - 128) x 256 (with a console warning). CCExceptions: "Sampleformat unsupported"
	// for samples of other than 1 or 2 bytes, "Couldn't initialize codec" for other
	// than 1 or 2 channels.
	bool AddData(void** _ppData, int* _pBytes) override;
	// Sets the native-data flag: true.
	bool CreateDecoder(int _Param) override;
	// Delivers nothing: true.
	bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) override;
	// False: the codec cannot seek.
	bool SeekData(int _Frame) override;
	void Close() override;
};

#endif
