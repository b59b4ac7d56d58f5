// CWaveform: the PCM samples of one sound held as an image. Every row is one sample
// frame, every pixel one channel's sample: width = channels, height = frames, pixel
// size = bytes per sample ("GRAY8" for 8-bit, "GRAY16" for 16-bit samples). Holding
// sounds as images lets the wave containers store, copy and compress them with the
// image machinery. Samples stay as the source gave them: 8-bit data unsigned (silence
// 128), 16-bit data signed little-endian; WT_SignFlip converts between the two.
//
// Sample k of frame i lies at the locked pointer + i x modulo + k x pixel size.
#ifndef MWAVEFORM_H
#define MWAVEFORM_H

#include "Raster/MImage.h"

class CWaveform : public CImage
{
	MRTC_DECLARE;

protected:
	int32 m_SampleRate; // frames per second; -1 when unknown (only WAV files give one)

public:
	// The empty image and rate -1.
	CWaveform();
	~CWaveform() override;
	// A full copy of the other waveform's image, then its rate.
	CWaveform& operator=(const CWaveform& _Src);

	int WT_GetChnCount() const { return m_Width; }
	int WT_GetSampleCount() const { return m_Height; }
	int WT_GetBitDepth() const { return m_PixelSize * 8; }
	// Bytes per frame.
	int WT_GetSampleSize() const { return m_PixelSize * m_Width; }
	int WT_GetBufferSize() const { return m_PixelSize * m_Height * m_Width; }
	int WT_GetSampleRate() const { return m_SampleRate; }
	// Hz; -1 for unknown.
	void WT_SetSampleRate(int _Hz) { m_SampleRate = _Hz; }

	// Makes an empty waveform of _nFrames frames of _nChannels channels (memory model
	// 0x200011). A format other than GRAY8 or GRAY16 throws "Invalid wave format.", a
	// shape whose rows the image pads (5 to 7 channels of 8-bit samples, for instance)
	// "Invalid modulo.". The samples are not cleared.
	void WT_Create(int _nFrames, int _nChannels, int _Format);
	// Reads a whole WAV file. An empty file throws "Corrupt file. (" + path + ")", a file
	// WT_CaptureWAV refuses "Not a valid WAV-file or unsupported WAV-data. (" + path + ")".
	void WT_ReadWAV(const CStr& _Path);
	// Fills the waveform from a WAV file held in memory (_pMem: _Size readable bytes;
	// safe on untrusted data). Accepts PCM of 8 or 16 bits with a format body of 16 to
	// 19 bytes; a data chunk cut short by the end of the block gives the frames present.
	// False, with the waveform unchanged, for anything else.
	bool WT_CaptureWAV(const void* _pMem, int _Size);
	// Reads raw samples from _pFile's position (_nBytes below 0: to the end of the
	// file): as many whole frames as _nBytes holds, sign-flipped when asked. A file
	// shorter than the bytes asked for raises the file's error.
	void WT_ReadRAW(CCFile* _pFile, int _nBytes, int _Format, int _nChannels, bool _bSignFlip);
	// The whole named file as raw samples.
	void WT_ReadRAW(const CStr& _Path, int _Format, int _nChannels, bool _bSignFlip);
	// By extension, in any letter case: "WAV" as WAV, "RAW", "SMP" and "SND" as 8-bit
	// mono raw samples; anything else throws "Unsupported format (" + path + ")". The
	// integer is not used.
	void WT_Read(const CStr& _Path, int _Unused);
	// Not implemented: each throws "Not implemented.".
	void WT_WriteWAV();
	void WT_WriteRAW(CCFile* _pFile);
	void WT_WriteRAW(const CStr& _Path);

	// Adds _Value to every sample of the whole waveform, wrapping around (no
	// saturation). _First, _Count and _bClamp are not used. Formats other than GRAY8
	// and GRAY16 throw "Format not supported.".
	void WT_Add(int _First, int _Count, int _Value, bool _bClamp);
	// The same with 2^(8 x pixel size) x _Amount, truncated.
	void WT_Add(int _First, int _Count, fp32 _Amount, bool _bClamp);
	// Unsigned to signed samples and back: +128 for 8-bit, +32768 for 16-bit samples.
	void WT_SignFlip();
};

typedef TPtr<CWaveform> spCWaveform;

// Unlocks an image when the scope ends, on every way out (the image must outlive it).
class CImageUnlockScope
{
	CImage* m_pImage;

public:
	explicit CImageUnlockScope(CImage* _pImage) : m_pImage(_pImage) {}
	~CImageUnlockScope() { m_pImage->Unlock(); }
	CImageUnlockScope(const CImageUnlockScope&) = delete;
	CImageUnlockScope& operator=(const CImageUnlockScope&) = delete;
};

#endif
