// CAviFile: the video file of AVI captures, over the steps of a CAviWriter (the RIFF
// writer unless another is given).
#ifndef MAVIFILE_H
#define MAVIFILE_H

#include "MAviWriter.h"
#include "MDA_Vector.h"
#include "MVideoFile.h"

class CAviFile : public CVideoFile
{
protected:
	fp32 m_FrameRate;
	int32 m_iFrame;            // frames written; the position of the next one
	int32 m_FlagInterval;      // frame 0 and every m_FlagInterval-th frame are key frames
	int32 m_FrameBytes;        // width x height x 3
	int m_hCompressedStream;
	int m_hStream;
	int m_hFile;
	int32 m_Width;
	int32 m_Height;
	int32 m_bInitialized;
	TPtr<CAviWriter> m_spWriter;
	TList_Vector<uint8> m_lFrame; // a frame's rows packed, for images with padded rows

	bool IsOpen() const { return m_hFile || m_hStream || m_hCompressedStream; }
	bool CreateFailed(const char* _pLine);

public:
	// _spWriter null: the RIFF writer.
	explicit CAviFile(TPtr<CAviWriter> _spWriter = nullptr);
	~CAviFile();

	CAviWriter* GetWriter() const { return m_spWriter; }
	int GetNumFrames() const { return m_iFrame; }

	bool Create(CStr _FileName, int _Width, int _Height, fp32 _FrameRate, int _FlagInterval) override;
	bool AddFrame(CImage* _pFrame) override;
	void Close() override;
};

#endif
