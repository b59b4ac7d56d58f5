// The disk utilities: folders, paths, files, whole-buffer compression and the forwards
// to the byte-stream manager.
//
// Folder work goes straight to the POSIX calls over names resolved by
// MRTC_SystemInfo::OS_ResolvePath (both separators, case-insensitive fallback);
// file contents go through CCFile. Nothing here changes the process's current
// folder except ChangeDir itself: CreatePath walks the path by name, and DelTree
// walks the tree through folder handles so that a symbolic link is removed as a
// link and never entered.
#include "MFile_DiskUtil.h"

#include "MDataFile.h"
#include "MFile_Streams.h"
#include "MFile_StreamMgr.h"
#include "MFile_XDF.h"
#include "MRTC_System.h"
#include "MRTC_Misc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Thread.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr int64 FILETIME_UNIX_EPOCH = 116444736000000000LL;

int64 NsToFileTime(int64 _Ns)
{
	return _Ns / 100 + FILETIME_UNIX_EPOCH;
}

// Saturates instead of overflowing for file times no file system can hold.
int64 FileTimeToNs(int64 _FileTime)
{
	__int128 Ns = (__int128(_FileTime) - FILETIME_UNIX_EPOCH) * 100;
	if (Ns > __int128(INT64_MAX))
		return INT64_MAX;
	if (Ns < __int128(INT64_MIN))
		return INT64_MIN;
	return int64(Ns);
}

// The name as the file system holds it ("/" separators, case resolved where the
// exact name does not exist).
std::string NativePath(const CStr& _Path)
{
	CStr Name = _Path.Ansi();
	CStr Resolved;
	MRTC_SystemInfo::OS_ResolvePath(Name.Str(), Resolved);
	return std::string(Resolved.Str());
}

bool IsSeparator(char _c)
{
	return _c == '/' || _c == '\\';
}

bool HasRAMPrefix(const CStr& _Name)
{
	return strncmp(_Name.Str(), "RAM:", 4) == 0;
}

// Deletes everything inside the open folder _DirFd (taken over and closed). Entries
// are examined without following links: links and files are unlinked, folders are
// opened with O_NOFOLLOW, emptied and removed.
bool DelTreeContents(int _DirFd)
{
	DIR* pDir = fdopendir(_DirFd);
	if (!pDir)
	{
		close(_DirFd);
		return false;
	}
	bool bOK = true;
	const int Fd = dirfd(pDir);
	while (bOK)
	{
		errno = 0;
		dirent* pEntry = readdir(pDir);
		if (!pEntry)
		{
			bOK = (errno == 0);
			break;
		}
		const char* pName = pEntry->d_name;
		if (strcmp(pName, ".") == 0 || strcmp(pName, "..") == 0)
			continue;
		struct stat St;
		if (fstatat(Fd, pName, &St, AT_SYMLINK_NOFOLLOW) != 0)
		{
			bOK = (errno == ENOENT); // gone meanwhile: nothing to delete
			continue;
		}
		if (S_ISDIR(St.st_mode))
		{
			int SubFd = openat(Fd, pName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			bOK = SubFd >= 0 && DelTreeContents(SubFd) && unlinkat(Fd, pName, AT_REMOVEDIR) == 0;
		}
		else
			bOK = unlinkat(Fd, pName, 0) == 0;
	}
	closedir(pDir);
	return bOK;
}

CStr TextOrEmpty(const char* _pText)
{
	return CStr(_pText ? _pText : "");
}
} // namespace

// ---------------------------------------------------------------------------------
// CFileInfo
// ---------------------------------------------------------------------------------
bool CFileInfo::AlmostEqual(const CFileInfo& _Other) const
{
	if (m_Size != _Other.m_Size)
		return false;
	__int128 Delta = __int128(m_TimeLastWrite) - __int128(_Other.m_TimeLastWrite);
	if (Delta < 0)
		Delta = -Delta;
	return Delta <= ALMOSTEQUAL_TOLERANCE;
}

// ---------------------------------------------------------------------------------
// Folders and drives
// ---------------------------------------------------------------------------------
CStr CDiskUtil::GetDir()
{
	// Linux paths may be far longer than the 511 characters of older systems.
	char Buffer[PATH_MAX + 1];
	if (!getcwd(Buffer, sizeof(Buffer)))
		return CStr();
	return CStr(Buffer);
}

bool CDiskUtil::ChangeDir(CStr _Path)
{
	std::string Path = NativePath(_Path);
	return !Path.empty() && chdir(Path.c_str()) == 0;
}

bool CDiskUtil::MakeDir(CStr _Parent, CStr _Name)
{
	std::string Path = NativePath(_Parent.Ansi() + "/" + _Name.Ansi());
	return mkdir(Path.c_str(), 0777) == 0;
}

bool CDiskUtil::RemoveDir(CStr _Parent, CStr _Name)
{
	return RemoveDir(_Parent.Ansi() + "/" + _Name.Ansi());
}

bool CDiskUtil::RemoveDir(CStr _Path)
{
	std::string Path = NativePath(_Path);
	return !Path.empty() && rmdir(Path.c_str()) == 0;
}

CStr CDiskUtil::GetDrive()
{
	return CStr("/");
}

bool CDiskUtil::ChangeDrive(CStr _Drive)
{
	CStr Drive = _Drive.Ansi();
	if (Drive.Len() != 1)
		return false;
	// The root is the only drive and it is always current.
	return IsSeparator(Drive.Str()[0]);
}

TList_SortableVector<CStr> CDiskUtil::GetDrives()
{
	TList_SortableVector<CStr> lDrives;
	lDrives.Add(GetDrive());
	return lDrives;
}

bool CDiskUtil::CreatePath(CStr _Path)
{
	MRTC_ProfileScope Scope("CDiskUtil::CreatePath");
	std::string Path(_Path.Ansi().Str());
	for (char& c : Path)
		if (c == '\\')
			c = '/';

	// Each component is looked up under the folder found (or made) for the one before
	// it; a relative path starts at the current folder, which is never changed.
	std::string Base = (!Path.empty() && Path[0] == '/') ? "/" : "";
	size_t i = 0;
	while (i < Path.size())
	{
		size_t j = Path.find('/', i);
		if (j == std::string::npos)
			j = Path.size();
		std::string Component = Path.substr(i, j - i);
		i = j + 1;
		if (Component.empty())
			continue;

		std::string Candidate = Base.empty() ? Component : (Base.back() == '/' ? Base + Component : Base + "/" + Component);
		CStr Resolved;
		MRTC_SystemInfo::OS_ResolvePath(Candidate.c_str(), Resolved);
		struct stat St;
		bool bFolder = stat(Resolved.Str(), &St) == 0 && S_ISDIR(St.st_mode);
		if (!bFolder && mkdir(Resolved.Str(), 0777) != 0)
		{
			// Another process may have made it in the meantime.
			bFolder = errno == EEXIST && stat(Resolved.Str(), &St) == 0 && S_ISDIR(St.st_mode);
			if (!bFolder)
			{
				std::string Rest = (i < Path.size()) ? Path.substr(i) : std::string();
				MRTC_Trace("(CDiskUtil::CreatePath) Unable to create path: %s\n", Rest.c_str());
				return false;
			}
		}
		Base = Resolved.Str();
	}
	return true;
}

bool CDiskUtil::DelTree(CStr _Path)
{
	MRTC_ProfileScope Scope("CDiskUtil::DelTree");
	std::string Path = NativePath(_Path);
	struct stat St;
	if (Path.empty() || lstat(Path.c_str(), &St) != 0)
		return false;
	// A link given as the tree is removed as a link; its target stays.
	if (S_ISLNK(St.st_mode))
		return unlink(Path.c_str()) == 0;
	if (!S_ISDIR(St.st_mode))
		return false;
	int Fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (Fd < 0 || !DelTreeContents(Fd))
		return false;
	return rmdir(Path.c_str()) == 0;
}

// ---------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------
bool CDiskUtil::IsAbsolutePath(const CStr& _Path)
{
	CStr Path = _Path.Ansi();
	if (Path.Len() > 0 && IsSeparator(Path.Str()[0]))
		return true;
	return Path.GetDevice().Len() > 0;
}

CStr CDiskUtil::GetFullPath(CStr _Path, const char* _pBase)
{
	CStr Path = _Path.Ansi();
	if (IsAbsolutePath(Path))
		return Path;
	if (_pBase)
		return CStr(_pBase) + Path;
	return GetDir() + "/" + Path;
}

CStr CDiskUtil::GetRelativePath(CStr _Path, const char* _pBase)
{
	CStr Full = GetFullPath(_Path, _pBase);
	CStr FullBase = GetFullPath(TextOrEmpty(_pBase), nullptr);
	const char* pFull = Full.Str();
	const char* pBase = FullBase.Str();
	int BaseLen = FullBase.Len();
	if (BaseLen == 0 || Full.Len() < BaseLen)
		return Full;
	for (int i = 0; i < BaseLen; i++)
	{
		uint8 a = uint8(pFull[i]);
		uint8 b = uint8(pBase[i]);
		if (IsSeparator(char(a)) && IsSeparator(char(b)))
			continue;
		if (a >= 'A' && a <= 'Z')
			a = uint8(a + 32);
		if (b >= 'A' && b <= 'Z')
			b = uint8(b + 32);
		if (a != b)
			return Full;
	}
	return Full.DelLeft(BaseLen);
}

// ---------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------
bool CDiskUtil::DelFile(CStr _Path)
{
	CStr Name = _Path.Ansi();
	if (HasRAMPrefix(Name))
	{
		CRAMDisk& Disk = CRAMDisk::Get();
		CRAMDisk::CNode* pNode = Disk.Find(Name.DelLeft(4));
		if (!pNode)
			return false;
		try
		{
			Disk.RemoveFile(pNode);
		}
		catch (CCException&)
		{
			return false; // a stream still has it open
		}
		return true;
	}
	std::string Path = NativePath(Name);
	return !Path.empty() && unlink(Path.c_str()) == 0;
}

bool CDiskUtil::RenameFile(CStr _Old, CStr _New)
{
	std::string Old = NativePath(_Old);
	std::string New = NativePath(_New);
	return !Old.empty() && !New.empty() && rename(Old.c_str(), New.c_str()) == 0;
}

bool CDiskUtil::FileExists(CStr _Path)
{
	MRTC_ProfileScope Scope("CDiskUtil::FileExists");
	CStr Name = _Path.Ansi();
	if (HasRAMPrefix(Name))
	{
		TPtr<CStream> spRAM = new CStream_RAM;
		if (!spRAM)
			ThrowError_static("CDiskUtil::FileExists", "Out of memory.");
		return spRAM->FileExists(Name.DelLeft(4), FILEMODE_READ);
	}
	// A file the read-order archive in use holds counts as present.
	TPtr<CStream> spXDF = new CStream_XDF;
	if (!spXDF)
		ThrowError_static("CDiskUtil::FileExists", "Out of memory.");
	if (spXDF->FileExists(Name, FILEMODE_READ))
		return true;
	TPtr<CStream> spDisk = new CStream_Disk;
	if (!spDisk)
		ThrowError_static("CDiskUtil::FileExists", "Out of memory.");
	return spDisk->FileExists(Name, FILEMODE_READ);
}

bool CDiskUtil::CpyFile(CStr _Source, CStr _Dest, int _ChunkSize)
{
	MRTC_ProfileScope Scope("CDiskUtil::CpyFile");
	// A chunk of 0 bytes would never make progress.
	if (_ChunkSize < 1)
		return false;

	CStr Source = _Source.Ansi();
	CStr Dest = _Dest.Ansi();
	// Opening the destination truncates it: copying a file onto itself would lose it.
	if (!HasRAMPrefix(Source) && !HasRAMPrefix(Dest))
	{
		struct stat SrcSt, DstSt;
		if (stat(NativePath(Source).c_str(), &SrcSt) == 0 && stat(NativePath(Dest).c_str(), &DstSt) == 0 &&
			SrcSt.st_dev == DstSt.st_dev && SrcSt.st_ino == DstSt.st_ino)
			return false;
	}
	else if (Source == Dest)
		return false;

	try
	{
		CCFile SrcFile;
		SrcFile.Open(Source, FILEMODE_READ | FILEMODE_BINARY);
		CCFile DstFile;
		DstFile.Open(Dest, FILEMODE_WRITE | FILEMODE_BINARY);
		const int32 Length = SrcFile.Length();
		int32 Chunk = (Length < _ChunkSize) ? Length : _ChunkSize;
		TList_Vector<uint8> lBuffer;
		lBuffer.SetLen(Chunk);
		int32 Copied = 0;
		while (!SrcFile.EndOfFile() && Copied < Length)
		{
			int32 n = (Length - Copied < Chunk) ? Length - Copied : Chunk;
			SrcFile.Read(lBuffer.GetBasePtr(), mint(n));
			DstFile.Write(lBuffer.GetBasePtr(), mint(n));
			Copied += n;
		}
		SrcFile.Close();
		DstFile.Close();
	}
	catch (CCException&)
	{
		return false;
	}
	return true;
}

TList_Vector<uint8> CDiskUtil::ReadFileToArray(CStr _Path, int _Mode)
{
	MRTC_ProfileScope Scope("CDiskUtil::ReadFileToArray");
	CCFile File;
	File.Open(_Path, _Mode);
	TList_Vector<uint8> lBytes;
	const int32 Length = File.Length();
	lBytes.SetLen(Length);
	if (Length > 0)
		File.Read(lBytes.GetBasePtr(), mint(Length));
	File.Close();
	return lBytes;
}

CFileInfo CDiskUtil::FileTimeGet(CStr _Path)
{
	CStr Path = _Path.Ansi();
	void* hFile = MRTC_SystemInfo::OS_FileOpen(Path.Str(), true, false, false, false);
	if (!hFile)
		ThrowError_static("CDiskUtil::GetFileTime", (CStr("Unable to open file ") + Path).Str());
	CFileInfo Info;
	try
	{
		int64 Creation = 0, Access = 0, Write = 0;
		Info.m_Size = uint64(MRTC_SystemInfo::OS_FileSize(hFile));
		MRTC_SystemInfo::OS_FileGetTime(hFile, &Creation, &Access, &Write);
		Info.m_TimeCreation = NsToFileTime(Creation);
		Info.m_TimeLastWrite = NsToFileTime(Write);
		Info.m_TimeLastAccess = NsToFileTime(Access);
	}
	catch (CCException&)
	{
		MRTC_SystemInfo::OS_FileClose(hFile);
		ThrowError_static("CDiskUtil::GetFileTime", (CStr("Failed to get file time ") + Path).Str());
	}
	MRTC_SystemInfo::OS_FileClose(hFile);
	return Info;
}

void CDiskUtil::FileTimeSet(CStr _Path, const CFileInfo& _Info)
{
	CStr Path = _Path.Ansi();
	void* hFile = MRTC_SystemInfo::OS_FileOpen(Path.Str(), false, true, false, false);
	if (!hFile)
		ThrowError_static("CDiskUtil::SetFileTime", (CStr("Unable to open file ") + Path).Str());
	try
	{
		int64 Creation = FileTimeToNs(_Info.m_TimeCreation);
		int64 Access = FileTimeToNs(_Info.m_TimeLastAccess);
		int64 Write = FileTimeToNs(_Info.m_TimeLastWrite);
		MRTC_SystemInfo::OS_FileSetTime(hFile, &Creation, &Access, &Write);
	}
	catch (CCException&)
	{
		MRTC_SystemInfo::OS_FileClose(hFile);
		ThrowError_static("CDiskUtil::SetFileTime", (CStr("Failed to set file time ") + Path).Str());
	}
	MRTC_SystemInfo::OS_FileClose(hFile);
}

spCCFile CDiskUtil::CreateCCFile(CStr _Path, int _Mode)
{
	spCCFile spFile = new CCFile;
	if (!spFile)
		ThrowError_static("CDiskUtil::CreateCCFile", "Out of memory.");
	spFile->Open(_Path, _Mode);
	return spFile;
}

spCCFile CDiskUtil::CreateCCFile(TList_Vector<uint8>& _lBytes, int _Mode)
{
	spCCFile spFile = new CCFile;
	if (!spFile)
		ThrowError_static("CDiskUtil::CreateCCFile", "Out of memory.");
	spFile->Open(_lBytes, _Mode, 32768);
	return spFile;
}

// ---------------------------------------------------------------------------------
// Compression of whole contents
// ---------------------------------------------------------------------------------
namespace
{
// Deletes a coder of the factory when the scope ends.
class CCoderHolder
{
public:
	CCompress* m_pCoder;
	explicit CCoderHolder(CCompress* _pCoder) : m_pCoder(_pCoder) {}
	~CCoderHolder() { delete m_pCoder; }
	CCoderHolder(const CCoderHolder&) = delete;
	CCoderHolder& operator=(const CCoderHolder&) = delete;
};
} // namespace

TList_Vector<uint8> CDiskUtil::Compress(const TList_Vector<uint8>& _lBytes, ECompressTypes _Type, ESettings _Level)
{
	MRTC_ProfileScope Scope("CDiskUtil::Compress");
	CCoderHolder Coder(CCompressorInterface::GetCompressor(_Type, _Level));
	if (!Coder.m_pCoder)
		ThrowError_static("CDiskUtil::Compress", "No compressor.");

	const uint32 SrcLen = uint32(_lBytes.Len());
	// The coder may read a few bytes past its input: give it a padded copy then.
	const uint32 SrcExtra = Coder.m_pCoder->GetCompSrcExtra();
	TList_Vector<uint8> lPadded;
	const uint8* pSrc = _lBytes.GetBasePtr();
	if (SrcExtra > 0)
	{
		lPadded.SetLen(int(SrcLen + SrcExtra));
		memset(lPadded.GetBasePtr(), 0, SrcLen + SrcExtra);
		if (SrcLen)
			memcpy(lPadded.GetBasePtr(), pSrc, SrcLen);
		pSrc = lPadded.GetBasePtr();
	}
	static const uint8 s_Empty[1] = {0};
	if (!pSrc)
		pSrc = s_Empty;

	TList_Vector<uint8> lScratch;
	lScratch.SetLen(int(SrcLen + Coder.m_pCoder->GetCompDestExtra()));
	if (!Coder.m_pCoder->Compress(pSrc, lScratch.GetBasePtr(), SrcLen))
		ThrowError_static("CDiskUtil::Compress", "Compress returned NULL.");

	const uint32 Len = Coder.m_pCoder->GetCompressedLength();
	TList_Vector<uint8> lResult;
	lResult.SetLen(int(Len));
	if (Len)
		memcpy(lResult.GetBasePtr(), lScratch.GetBasePtr(), Len);
	return lResult;
}

TList_Vector<uint8> CDiskUtil::Decompress(const TList_Vector<uint8>& _lBytes, uint32 _MaxLength)
{
	MRTC_ProfileScope Scope("CDiskUtil::Decompress");
	// One LZSS coder decodes LZSS blocks of any window and match setting (the block
	// carries them) and stored blocks of every coder.
	CLZSS* pLZSS = new (std::nothrow) CLZSS;
	if (!pLZSS)
		ThrowMemError_static("GetCompressor");
	CCoderHolder Coder(pLZSS);
	CLZSSSettings Settings;
	Settings.SetWindowSize(4096);
	Settings.SetHuffman(true);
	Settings.SetMaxMatchLength(96);
	pLZSS->SetCompress(Settings);

	// The result array holds at most INT_MAX bytes.
	if (_MaxLength > uint32(INT_MAX))
		_MaxLength = uint32(INT_MAX);
	static const uint8 s_Empty[1] = {0};
	const uint8* pBlock = _lBytes.GetBasePtr() ? _lBytes.GetBasePtr() : s_Empty;
	const umint BlockSize = umint(_lBytes.Len());
	TList_Vector<uint8> lResult;
	if (BlockSize < 4 || CCompress::GetUncompressedLength(pBlock) > _MaxLength)
	{
		// The checked decoder refuses a short block and a claim above the limit
		// before it allocates anything.
		CCompress::FreeOutput(pLZSS->DecompressChecked(pBlock, BlockSize, nullptr, _MaxLength));
		return lResult;
	}
	// The result is decoded straight into the array: no second copy. The checked
	// decoder reads only the array and refuses a claimed length the block cannot
	// produce before it writes.
	// (An empty result still needs a destination: a null one asks the coder to
	// allocate.)
	const uint32 Len = CCompress::GetUncompressedLength(pBlock);
	uint8 EmptyOutput[1];
	lResult.SetLen(int(Len));
	pLZSS->DecompressChecked(pBlock, BlockSize, Len ? lResult.GetBasePtr() : EmptyOutput, _MaxLength);
	return lResult;
}

spCCFile CDiskUtil::DecompressToMemoryFile(const TList_Vector<uint8>& _lBytes, uint32 _MaxLength)
{
	TList_Vector<uint8> lBytes = Decompress(_lBytes, _MaxLength);
	return CreateCCFile(lBytes, FILEMODE_READ | FILEMODE_BINARY);
}

TPtr<CDataFile> CDiskUtil::DecompressDataFile(const TList_Vector<uint8>& _lBytes, uint32 _MaxLength)
{
	spCCFile spFile = DecompressToMemoryFile(_lBytes, _MaxLength);
	CDataFile* pDataFile = new CDataFile;
	if (!pDataFile)
		ThrowError_static("CDiskUtil::DecompressDataFileEntry", "Out of memory.");
	TPtr<CDataFile> spDataFile = pDataFile;
	spDataFile->OpenFileAtStart(spFile);
	return spDataFile;
}

// ---------------------------------------------------------------------------------
// The read-order archive switches
// ---------------------------------------------------------------------------------
void CDiskUtil::XDF_Record(const char* _pRecording, const char* _pBase)
{
	CByteStream::XDF_Record(_pRecording, _pBase);
}

void CDiskUtil::XDF_Use(const char* _pArchive, const char* _pBase)
{
	CByteStream::XDF_Use(_pArchive, _pBase);
}

void CDiskUtil::XDF_Stop()
{
	CByteStream::XDF_Stop();
}

CStr CDiskUtil::XDF_GetRecord()
{
	CXDF* pXDF = CByteStream::XDF_GetRecord();
	return pXDF ? pXDF->m_Name : CStr();
}

CStr CDiskUtil::XDF_GetRecordBase()
{
	CXDF* pXDF = CByteStream::XDF_GetRecord();
	return pXDF ? pXDF->m_BasePath : CStr();
}

CStr CDiskUtil::XDF_GetUse()
{
	CXDF* pXDF = CByteStream::XDF_GetUse();
	return pXDF ? pXDF->m_Name : CStr();
}

CStr CDiskUtil::XDF_GetUseBase()
{
	CXDF* pXDF = CByteStream::XDF_GetUse();
	return pXDF ? pXDF->m_BasePath : CStr();
}

// ---------------------------------------------------------------------------------
// Forwards to the byte-stream manager
// ---------------------------------------------------------------------------------
void CDiskUtil::SearchPath_Add(CStr _Path)
{
	CByteStream::SearchPath_Add(_Path);
}

void CDiskUtil::SearchPath_SetBase(CStr _Path)
{
	CByteStream::SearchPath_SetBase(_Path);
}

void CDiskUtil::AddCorrupt(int _Bits)
{
	CByteStream::AddCorrupt(_Bits);
}

void CDiskUtil::AddCorrupt(const CCException& _Ex)
{
	AddCorrupt(dynamic_cast<const CCExceptionFile*>(&_Ex) ? 2 : 1);
}

void CDiskUtil::RemoveCorrupt(int _Bits)
{
	CByteStream::RemoveCorrupt(_Bits);
}

int CDiskUtil::GetCorrupt()
{
	return CByteStream::GetCorrupt();
}
