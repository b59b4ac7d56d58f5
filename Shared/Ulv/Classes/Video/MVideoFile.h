// CVideoFile: a video file that receives rendered frames one by one (the game's video
// capture creates one, feeds it a frame per rendered frame and closes it).
#ifndef MVIDEOFILE_H
#define MVIDEOFILE_H

#include "MRTC_Str.h"

class CImage;

class CVideoFile : public CReferenceCount
{
public:
	// Opens _FileName for frames of _Width x _Height 24-bit pixels at _FrameRate frames
	// per second; frame 0 and every _FlagInterval-th frame after it are key frames.
	// Failures are reported on the system log and the console and give false.
	virtual bool Create(CStr _FileName, int _Width, int _Height, fp32 _FrameRate, int _FlagInterval) = 0;
	// Writes one frame: a 24-bit image of the file's size, top row first. The image's
	// rows are left reversed (bottom row first). Raises CCException when the file is not
	// open or the image does not fit; false when the write failed.
	virtual bool AddFrame(CImage* _pFrame) = 0;
	// Finishes and closes the file; the object can be created again.
	virtual void Close() = 0;
};

// A video file of the platform's kind: the AVI writer.
TPtr<CVideoFile> CreateVideoFile();

#endif
