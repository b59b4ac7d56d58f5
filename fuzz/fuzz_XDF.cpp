// Reads arbitrary bytes as read-order archive tables (a recording) and, when they pass,
// as an archive in use: every file it lists is opened and read through the archive
// stream. Any fault must be a CCException.
#include "MFile.h"
#include "MFile_Streams.h"
#include "MFile_XDF.h"
#include "MRTC_Exception.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
// Serves every listed file from the archive in _Path: reads of the whole recorded
// length in pieces, as a load would.
void ReadThroughArchive(const std::string& _Path, const char* _pBase)
{
	CByteStream::XDF_Use(_Path.c_str(), _pBase);
	CXDF* pXDF = CByteStream::XDF_GetUse();
	if (!pXDF)
		return;
	const int nFiles = pXDF->GetNumFiles();
	for (int f = 0; f < nFiles && f < 64; f++)
	{
		try
		{
			CStr Name = CStr(_pBase) + CStr(pXDF->GetFileName(pXDF->GetFile(f)->m_iName));
			CCFile File;
			File.Open(Name, FILEMODE_READ | FILEMODE_BINARY);
			uint8 Piece[64];
			int Len = File.Length();
			for (int Pos = 0; Pos < Len && Pos < (1 << 16); Pos += int(sizeof(Piece)))
			{
				int n = (Len - Pos < int(sizeof(Piece))) ? Len - Pos : int(sizeof(Piece));
				File.Read(Piece, mint(n));
			}
		}
		catch (CCException&)
		{
		}
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	bool bArchive = false;
	try
	{
		CXDF XDF;
		CCFile File;
		File.Open((void*)_pData, int(_Size), int(_Size));
		XDF.Read(&File);
		XDF.CheckArchive(File.Pos(), int64(_Size));
		bArchive = true;
	}
	catch (CCException&)
	{
	}
	if (!bArchive)
		return 0;

	std::string Path = "/tmp/fuzz_xdf_" + std::to_string(getpid()) + ".xdf";
	FILE* f = fopen(Path.c_str(), "wb");
	if (!f)
		return 0;
	fwrite(_pData, 1, _Size, f);
	fclose(f);
	try
	{
		ReadThroughArchive(Path, "/nonexistent_fuzz_base/");
	}
	catch (CCException&)
	{
	}
	try
	{
		CByteStream::XDF_Stop();
	}
	catch (CCException&)
	{
	}
	remove(Path.c_str());
	return 0;
}
