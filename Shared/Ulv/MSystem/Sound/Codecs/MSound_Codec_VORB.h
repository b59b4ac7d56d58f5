// The Vorbis codec (id "VORB"): a wave stored as one Ogg Vorbis stream, encoded
// through libvorbisenc and libogg and decoded through vorbisfile, which reads the
// codec's CCFile through callbacks relative to the stream's start.
//
// 8-bit waves decode to unsigned 8-bit samples, 16-bit waves to signed 16-bit
// little-endian samples (the sample size the wave was encoded from is kept). Errors of
// the libraries become CCExceptions or false results; nothing is thrown through them.
#ifndef MSOUND_CODEC_VORB_H
#define MSOUND_CODEC_VORB_H

#include "Sound/Codecs/MSound_Codec.h"

class CMSound_Codec_VORB : public CSCC_Codec
{
	MRTC_DECLARE;

public:
	struct CEncoder; // Ogg stream, page, packet, Vorbis info, DSP state, block
	struct CDecoder; // vorbisfile state, logical bitstream, start position

	CEncoder* m_pEncoder; // owned, null when not encoding
	CDecoder* m_pDecoder; // owned, null when not decoding

	CMSound_Codec_VORB();
	~CMSound_Codec_VORB() override;

	// Starts a stream at the format's rate (44100 when the rate field is 0) and channel
	// count with VBR quality _Quality x 0.75, and writes its three header packets. False
	// when libvorbisenc refuses the rate, the channel count or the quality.
	bool CreateEncoder(fp32 _Quality) override;
	// Encodes every whole frame of the input, at most 1024 frames per analysis buffer;
	// fewer bytes than a frame are left unconsumed. True.
	bool AddData(void** _ppData, int* _pBytes) override;
	// Opens the stream at the file's position; false when it is not an Ogg Vorbis
	// stream (or cannot be read). The stream's rate and channels replace the format's.
	bool CreateDecoder(int _Param) override;
	// Decodes into the request. At the end: false without looping; with looping,
	// rewinds and returns true with the rest of the request unfilled. A request smaller
	// than one frame is left as it is (true). "Streaming error" for a damaged stream.
	bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) override;
	// "Seekerror in stream" when the stream cannot seek to the frame. True.
	bool SeekData(int _Frame) override;
	// Ends the stream (its last pages go to the file) and releases both states.
	void Close() override;

	// Moves every block the analysis has ready into Ogg pages and writes the full pages.
	void EncodeSubmittedData();
};

#endif
