// Folder listings over POSIX opendir/readdir with case-insensitive wildcard matching,
// and the plain-text log file.
#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "MRTC_System.h"
#include "MRTC_Misc.h"
#include "MRTC_StateFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------
// CDir_FileRec
// ---------------------------------------------------------------------------------
namespace
{
CStr ExtensionOf(const CStr& _Name)
{
	// The folder's own entries have no extension.
	if (_Name == "." || _Name == "..")
		return CStr();
	return _Name.GetFilenameExtension();
}
} // namespace

// The extension comes from the name as passed, before FormatName runs, so m_Ext keeps its original
// case. This is harmless because the lookups and Compare ignore case.
CDir_FileRec::CDir_FileRec(CStr _Name, int _Attrib, int _Ignored)
	: m_Name(_Name), m_Ext(ExtensionOf(_Name)), m_Size(0), m_Attrib(uint16(_Attrib))
{
	(void)_Ignored;
	FormatName();
}

// The reference count base starts fresh instead of being copied, because the count belongs to the
// object and not to its value. The assignment operator leaves it alone for the same reason.
CDir_FileRec::CDir_FileRec(const CDir_FileRec& _Other)
	: CReferenceCount(), m_Name(_Other.m_Name), m_Ext(_Other.m_Ext), m_Size(_Other.m_Size), m_Attrib(_Other.m_Attrib)
{
}

CDir_FileRec& CDir_FileRec::operator=(const CDir_FileRec& _Other)
{
	m_Name = _Other.m_Name;
	m_Ext = _Other.m_Ext;
	m_Size = _Other.m_Size;
	m_Attrib = _Other.m_Attrib;
	return *this;
}

// Recases names that hold no lower-case ASCII letter: "README.TXT" becomes "R" + "eadme.txt". One
// lower-case letter anywhere leaves the name as it is, so "ReadMe.TXT" stays.
void CDir_FileRec::FormatName()
{
	int Len = m_Name.Len();
	if (!Len)
		return;
	CStr Ansi = m_Name.Ansi();
	const char* p = Ansi.Str();
	for (int i = 0; i < Len; i++)
		if (p[i] >= 'a' && p[i] <= 'z')
			return;
	m_Name = m_Name.Left(1) + m_Name.DelLeft(1).LowerCase();
}

// Sort order: folders before files, then extension, then name, so "b.c" comes before "a.h". Names
// that differ only in case compare as 0.
int CDir_FileRec::Compare(const CDir_FileRec& _Other) const
{
	bool bA = IsDirectory(), bB = _Other.IsDirectory();
	if (bA && !bB)
		return -1;
	if (bB && !bA)
		return 1;
	int c = CStrBase::CompareNoCase(m_Ext, _Other.m_Ext);
	if (c)
		return c;
	return CStrBase::CompareNoCase(m_Name, _Other.m_Name);
}

// ---------------------------------------------------------------------------------
// CDirectoryNode
// ---------------------------------------------------------------------------------
namespace
{
// Folds ASCII letters only ('A' 65 becomes 97); other bytes must match exactly.
int FoldCase(uint8 _c)
{
	return (_c >= 'A' && _c <= 'Z') ? _c + 32 : _c;
}

// Case-insensitive match of "*" (any run) and "?" (one character), with backtracking
// to the last star only, so matching is linear in practice and never recursive.
bool WildcardMatch(const char* _pPattern, const char* _pName)
{
	const char* pStar = nullptr;
	const char* pResume = nullptr;
	const char* p = _pPattern;
	const char* n = _pName;
	while (*n)
	{
		// The star test comes before the literal test, since a name may itself contain "*" and
		// would otherwise use up the pattern's star as an ordinary character.
		if (*p == '*')
		{
			pStar = p++;
			pResume = n;
		}
		else if (*p == '?' || (*p && FoldCase(uint8(*p)) == FoldCase(uint8(*n))))
		{
			p++;
			n++;
		}
		else if (pStar)
		{
			// On a mismatch the last star swallows one more character and matching restarts just
			// after it. With "*.txt" on "a.b.txt", the first "." matches but "b" is not "t", so
			// the star grows until the rest is ".txt".
			p = pStar + 1;
			n = ++pResume;
		}
		else
			return false;
	}
	// The name is used up, so only stars, which can match nothing, may remain: "a*" matches "a",
	// but "a?" does not.
	while (*p == '*')
		p++;
	return *p == 0;
}
} // namespace

CStr CDirectoryNode::GetErrorStr(int _Code)
{
	return CStr("Unknown error. (%.8x)", _Code);
}

// Refills m_lFiles with the entries matching _Pattern, sorted. The old list is cleared first, so
// an early return leaves it empty. A missing folder therefore looks the same as one without
// matches; other opendir errors throw.
void CDirectoryNode::ReadDirectory(CStr _Pattern)
{
	CStr Pattern = _Pattern.Ansi();
	m_lFiles.Clear();
	m_lFiles.SetGrow(128);

	// Split into the folder and the last element, which holds the wildcards.
	std::string Full(Pattern.Len() ? Pattern.Str() : "");
	for (char& c : Full)
		if (c == '\\')
			c = '/';
	size_t Slash = Full.rfind('/');
	std::string Folder = (Slash == std::string::npos) ? std::string(".") : Full.substr(0, Slash + 1);
	std::string Element = (Slash == std::string::npos) ? Full : Full.substr(Slash + 1);
	// "*.*" matches every name, also those without a dot.
	if (Element == "*.*")
		Element = "*";
	if (Element.empty())
		return;

	CStr Resolved;
	MRTC_SystemInfo::OS_ResolvePath(Folder.c_str(), Resolved);
	std::string Dir(Resolved.Len() ? Resolved.Str() : ".");

	DIR* pDir = opendir(Dir.c_str());
	if (!pDir)
	{
		// errno is saved at once, because later calls may overwrite it.
		int Err = errno;
		if (Err == ENOENT || Err == ENOTDIR)
			return;
		ThrowError("ReadDirectory", GetErrorStr(Err).Str());
	}

	// Anything thrown while the list is being filled must still close pDir, and no half-filled
	// list may remain.
	try
	{
		while (dirent* pEntry = readdir(pDir))
		{
			const char* pName = pEntry->d_name;
			if (!WildcardMatch(Element.c_str(), pName))
				continue;
			std::string Path = Dir;
			if (Path.empty() || Path.back() != '/')
				Path += '/';
			Path += pName;
			struct stat St;
			int Attrib = 0;
			int64 Size = 0;
			// stat follows links, so a link to a folder is listed as a folder. It needs the
			// on-disk name in Path, not the one FormatName may recase.
			if (stat(Path.c_str(), &St) == 0)
			{
				if (S_ISDIR(St.st_mode))
					Attrib |= CDir_FileRec::ATTRIB_DIRECTORY;
				else
				{
					Attrib |= CDir_FileRec::ATTRIB_ARCHIVE;
					Size = int64(uint32(uint64(St.st_size)));
				}
				// Read-only reflects the owner's write bit, not whether this process may write.
				if (!(St.st_mode & S_IWUSR))
					Attrib |= CDir_FileRec::ATTRIB_READONLY;
			}
			else if (pEntry->d_type == DT_DIR)
				Attrib |= CDir_FileRec::ATTRIB_DIRECTORY;
			else
				Attrib |= CDir_FileRec::ATTRIB_ARCHIVE; // a dangling link: listed as a file

			CDir_FileRec Rec;
			Rec.m_Name.Capture(pName);
			Rec.m_Ext = ExtensionOf(Rec.m_Name);
			Rec.m_Attrib = uint16(Attrib);
			Rec.m_Size = Size;
			Rec.FormatName();
			m_lFiles.Add(Rec);
		}
	}
	catch (...)
	{
		closedir(pDir);
		m_lFiles.Clear();
		throw;
	}
	closedir(pDir);

	if (m_lFiles.Len())
	{
		m_lFiles.OptimizeMemory();
		// The pointer is taken after OptimizeMemory, so it stays right even if that call moves the
		// block.
		CDir_FileRec* pList = m_lFiles.GetBasePtr();
		std::sort(pList, pList + m_lFiles.Len(),
			[](const CDir_FileRec& _a, const CDir_FileRec& _b) { return _a.Compare(_b) < 0; });
	}
}

CStr CDirectoryNode::GetDecoratedName(int _i)
{
	CDir_FileRec& Rec = m_lFiles[_i];
	if (Rec.IsDirectory())
		return CStr("<") + Rec.m_Name + ">";
	return Rec.m_Name;
}

// Linear search of the last listing, not the disk. The key has no attribute bits, so a folder of
// the same name is not found. Returns -1 when nothing matches.
int CDirectoryNode::FindFile(CStr _Name)
{
	CDir_FileRec Key(_Name, 0, -1);
	for (int i = 0; i < m_lFiles.Len(); i++)
	{
		const CDir_FileRec& Rec = m_lFiles[i];
		if (Rec.IsDirectory() == Key.IsDirectory() && CStrBase::CompareNoCase(Rec.m_Ext, Key.m_Ext) == 0 &&
			CStrBase::CompareNoCase(Rec.m_Name, Key.m_Name) == 0)
			return i;
	}
	return -1;
}

bool CDirectoryNode::FileExists(CStr _Name, bool _bFolder)
{
	// The attribute makes the key a folder or a file, so a folder "data" does not satisfy a query
	// for a file "data".
	CDir_FileRec Key(_Name, _bFolder ? CDir_FileRec::ATTRIB_DIRECTORY : CDir_FileRec::ATTRIB_ARCHIVE, -1);
	for (int i = 0; i < m_lFiles.Len(); i++)
	{
		const CDir_FileRec& Rec = m_lFiles[i];
		if (Rec.IsDirectory() == Key.IsDirectory() && CStrBase::CompareNoCase(Rec.m_Ext, Key.m_Ext) == 0 &&
			CStrBase::CompareNoCase(Rec.m_Name, Key.m_Name) == 0)
			return true;
	}
	return false;
}

// ---------------------------------------------------------------------------------
// CLogFile (registered in MCC_Dyn.cpp)
// ---------------------------------------------------------------------------------
CLogFile::CLogFile() : m_bReported(false) {}

CLogFile::CLogFile(CStr _Name, bool _bAppend) : m_bReported(false)
{
	Create(_Name, _bAppend);
}

CLogFile::~CLogFile()
{
	m_spFile = nullptr;
}

// Only a bare name goes to the state folder; a name with a separator, such as "logs/a.txt", is
// used as given, and an empty one comes back empty.
CStr CLogFile::GetLogPath(const CStr& _Name)
{
	CStr Name = _Name.Ansi();
	if (!Name.Len() || Name.FindOneOf("/\\") >= 0)
		return Name;
	return MRTC_GetStatePath(Name.Str());
}

// Opens and closes the file once to prove it can be written. A null m_spFile marks the log as
// disabled, and the Log functions then return at once. m_bReported is not reset here, so each
// object warns at most once, even after a change of name.
void CLogFile::Create(CStr _Name, bool _bAppend)
{
	m_FileName = _Name;
	m_Path = GetLogPath(_Name);
	TPtr<CCFile> spFile = new CCFile;
	if (!spFile)
		ThrowMemError("Create");
	m_spFile = spFile;
	try
	{
		spFile->Open(m_Path, _bAppend ? (FILEMODE_WRITE | FILEMODE_APPEND | FILEMODE_NOARCHIVE) : (FILEMODE_WRITE | FILEMODE_NOARCHIVE));
		spFile->Close();
	}
	catch (CCException& e)
	{
		// A log must never stop the program: report once and disable this log.
		m_spFile = nullptr;
		if (!m_bReported)
		{
			m_bReported = true;
			MRTC_Trace("WARNING: Could not create the log file %s (%s); it is disabled.\n", m_Path.Str(), e.GetMessage());
		}
	}
}

// The other Log overloads end here. The file is open only for the duration of one line, and a
// failed write does not disable the log: the next call tries again.
void CLogFile::Log(const wchar* _pText)
{
	if (!m_spFile)
		return;
	try
	{
		m_spFile->Open(m_Path, FILEMODE_WRITE | FILEMODE_APPEND | FILEMODE_NOARCHIVE);
		try
		{
			static const wchar s_Empty[1] = {0};
			m_spFile->Writeln(_pText ? _pText : s_Empty);
		}
		catch (...)
		{
			// Closed before the exception moves on, so that the next call does not find the handle
			// still open.
			m_spFile->Close();
			throw;
		}
		m_spFile->Close();
	}
	catch (...)
	{
		// Logging never fails the caller: the line is lost.
	}
}

void CLogFile::Log(const char* _pText)
{
	if (!m_spFile)
		return;
	// Widened in full (no fixed buffer), so long lines are written whole.
	int Len = _pText ? MRTC_StrLen(_pText) : 0;
	std::vector<wchar> lWide(size_t(Len) + 1);
	// The cast to uint8 prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9,
	// not 0xFFE9 or wider.
	for (int i = 0; i < Len; i++)
		lWide[i] = wchar(uint8(_pText[i]));
	lWide[Len] = 0;
	Log(lWide.data());
}

// Removes codes that start with byte 0xA7; the next letter sets the length to skip, counting the
// 0xA7 itself. 0xA7 followed by "c123Hi" skips 5 bytes and leaves "Hi". Before an unlisted
// character only the 0xA7 is dropped. Unicode text is returned unchanged.
CStr CLogFile::StripMarkup(const CStr& _Text)
{
	if (!_Text.Len() || _Text.IsUnicode())
		return _Text;
	const char* p = _Text.Str();
	int Len = _Text.Len();
	std::string Out;
	Out.reserve(size_t(Len));
	for (int i = 0; i < Len;)
	{
		if (uint8(p[i]) != 0xA7)
		{
			Out += p[i++];
			continue;
		}
		int CodeLen = 1;
		if (i + 1 < Len)
		{
			switch (p[i + 1])
			{
			case 'A': case 'D': case 'a': case 'd': CodeLen = 3; break;
			case 'C': case 'X': case 'Y': case 'c': case 'x': case 'y': CodeLen = 5; break;
			case 'Z': case 'z': CodeLen = 4; break;
			default: CodeLen = 1; break;
			}
		}
		i += CodeLen; // a code cut off by the end of the text is dropped whole
	}
	CStr Result;
	Result.Capture(Out.data(), int(Out.size()));
	return Result;
}

// Unicode text goes straight to the wide overload with its markup intact; 8-bit text is stripped
// and then widened by the char overload.
void CLogFile::Log(const CStr& _Text)
{
	CStr Text = _Text;
	if (Text.Len() && Text.IsUnicode())
	{
		Log(Text.StrW());
		return;
	}
	Text = StripMarkup(Text);
	Log(Text.Len() ? Text.Str() : "");
}

void CLogFile::SetFileName(const CStr& _Name, bool _bAppend)
{
	// Compares the name as passed, not the resolved path. Setting the same name again does
	// nothing, so it neither applies a different _bAppend nor revives a disabled log; a new name
	// does try again through Create.
	if (_Name == m_FileName)
		return;
	if (m_spFile)
		m_spFile->Close();
	Create(_Name, _bAppend);
}
