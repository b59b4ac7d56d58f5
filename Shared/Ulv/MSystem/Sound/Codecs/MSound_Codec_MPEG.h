// The MPEG audio codec (id "MPEG", the compressor's default): waves below 16000 Hz are
// stored as MPEG Layer III (LAME), from 16000 Hz as Layer II (TwoLAME). Layer II
// streams are made for looping: primed with the wave's last 1152 frames and padded
// with its beginning, so a looping stream has no seam.
//
// Both layers decode through LAME's hip decoder to signed 16-bit samples, fed from the
// codec's file by reads into two 16 KB slots that alternate, one read in flight at a
// time, so that GetData never waits for the disk: while a read is in flight it returns
// true with what it has (possibly nothing), and the caller comes back.
#ifndef MSOUND_CODEC_MPEG_H
#define MSOUND_CODEC_MPEG_H

#include "Sound/Codecs/MSound_Codec.h"

class CMSound_Codec_MPEG : public CSCC_Codec
{
	MRTC_DECLARE;

public:
	struct CEncoder; // LAME handle or TwoLAME options, input and output buffers
	struct CDecoder; // hip decoder, the two input slots, the output buffer, counters

	CEncoder* m_pEncoder; // owned, null when not encoding
	CDecoder* m_pDecoder; // owned, null when not decoding

	CMSound_Codec_MPEG();
	~CMSound_Codec_MPEG() override;

	// Sets up Layer III below 16000 Hz ("Lame Encoder Failed" when LAME refuses the
	// format), Layer II from 16000 Hz ("Sampelrate is not supported" for a rate that
	// MPEG-1 and MPEG-2 lack, "Error unsupported number of channels in sample" for
	// other than 1 or 2 channels, "Bitrate is not supported" when TwoLAME refuses the
	// set-up). True.
	bool CreateEncoder(fp32 _Quality) override;
	// Encodes all of the input (8-bit or 16-bit samples). Layer II: "Too small sample"
	// for fewer than 1152 frames; encodes 1152 x (1 + frames / 1152 + 4) frames of input
	// (the last 1152 frames, the wave, then its beginning cyclically). True.
	bool AddData(void** _ppData, int* _pBytes) override;
	// Starts decoding at the file's position; the samples become signed 16-bit. True.
	bool CreateDecoder(int _Param) override;
	// Delivers the wave's frames, exactly as many as the format holds; with looping it
	// goes on from the start within the same request. True with less (or nothing)
	// while a read is in flight; false at the end without looping or when the stream
	// cannot be decoded; "Too little data in MPEG" when the file ends before the wave.
	bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) override;
	// Frame 0 restarts decoding from the start; any other frame returns false and
	// changes nothing.
	bool SeekData(int _Frame) override;
	// Flushes the encoder's last frames into the file and releases both states.
	void Close() override;

	// Frames the decoder drops at the start of a stream: the Layer II priming, or for
	// Layer III the delay of LAME's encoder and of the hip decoder.
	static int GetDecoderSkip(int _Rate);
};

#endif
