// Runs the medium readers over the input: stored records of every version, record
// after record until the input runs out, and the sixteen "MEDIUM_" keys with the input
// as their value. A refused or short record must raise and leave the medium as it was;
// a current record must write back the bytes it was read from; a key outside the
// sixteen must change nothing.
//
// Input: one byte choosing the key (0-15 one of the sixteen, 16 and above the text up
// to the first '=' of the rest), then the bytes read as records and as the value.
#include "XRMediumDesc.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"
#include "WrittenBytes.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
std::vector<uint8> Bytes(const CXR_MediumDesc& _M)
{
	return NTestSupport::WrittenBytes([&](CCFile* _pFile) { _M.Write(_pFile); });
}

const char* g_lpKeys[16] = {"MEDIUM_FLAGS", "MEDIUM_CSGPRIORITY", "MEDIUM_DENSITY", "MEDIUM_THICKNESS", "MEDIUM_COLOR",
	"MEDIUM_VELOCITY", "MEDIUM_ROTPIVOT", "MEDIUM_ROTAXIS", "MEDIUM_ROTATION", "MEDIUM_FOGPLANE", "MEDIUM_FOGDENSITY",
	"MEDIUM_FOGATTENUATION", "MEDIUM_FOGCOLOR", "MEDIUM_FOGRESOLUTION", "MEDIUM_USER1", "MEDIUM_USER2"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size < 1)
		return 0;
	std::vector<uint8> lIn(_pData + 1, _pData + _Size);

	// Records, one after the other.
	{
		std::vector<uint8> lFile = lIn;
		CCFile File;
		File.Open(lFile.data(), int(lFile.size()), int(lFile.size()));
		CXR_MediumDesc M;
		for (int i = 0; i < 1024; i++)
		{
			const std::vector<uint8> lBefore = Bytes(M);
			const int Pos = int(File.Pos());
			try
			{
				M.Read(&File);
			}
			catch (CCException&)
			{
				if (Bytes(M) != lBefore)
					abort();
				break;
			}
			const uint8* pRecord = lFile.data() + Pos;
			if (pRecord[0] == 0x03 && pRecord[1] == 0x01 && pRecord[2] == 0 && pRecord[3] == 0)
			{
				const std::vector<uint8> lOut = Bytes(M);
				if (memcmp(lOut.data(), pRecord, lOut.size()) != 0)
					abort();
			}
		}
	}

	// One key with the rest as its value.
	CStr Key, Value;
	lIn.push_back(0); // never empty, so the text has an address
	const char* pText = reinterpret_cast<const char*>(lIn.data());
	const int Len = int(lIn.size()) - 1;
	if (_pData[0] < 16)
	{
		Key = g_lpKeys[_pData[0]];
		Value.Capture(pText, Len);
	}
	else
	{
		const void* pEq = memchr(pText, '=', size_t(Len));
		const int KeyLen = pEq ? int(static_cast<const char*>(pEq) - pText) : Len;
		Key.Capture(pText, KeyLen);
		if (KeyLen < Len)
			Value.Capture(pText + KeyLen + 1, Len - KeyLen - 1);
	}
	CXR_MediumDesc M;
	M.SetAir();
	const std::vector<uint8> lBefore = Bytes(M);
	if (!M.ParseKey(Key, Value) && Bytes(M) != lBefore)
		abort();
	return 0;
}
