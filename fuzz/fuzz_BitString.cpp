// Expands arbitrary bits as a compressed bit plane into an output of exactly the room
// the input names, so any write past it is caught; then compresses the input's bits
// and checks that they expand back.
//
// Input: uint16 output room in bits (at most 4096), uint16 compressed length in bits
// (cut to the bits present), then the compressed bits.
#include "MBitString.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <cstdlib>
#include <vector>

namespace
{
const int MAX_ROOM = 4096;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size < 4)
		return 0;
	const int Room = MRTC_LoadLE16(_pData) % (MAX_ROOM + 1);
	int nBits = MRTC_LoadLE16(_pData + 2);
	const std::vector<uint8> lIn(_pData + 4, _pData + _Size);
	if (size_t(nBits) > lIn.size() * 8)
		nBits = int(lIn.size() * 8);

	std::vector<uint8> lOut((Room + 7) / 8);
	try
	{
		const int nOut = CBS_Expand(lIn.data(), nBits, lOut.data(), Room);
		if (nOut < 0 || nOut > Room)
			abort();
	}
	catch (CCException&)
	{
	}

	// Round trip of the input's bits.
	const int nPlain = int(lIn.size() * 8 < 8192 ? lIn.size() * 8 : 8192);
	std::vector<uint8> lComp((CBS_CompressBound(nPlain) + 7) / 8);
	const int nComp = CBS_Compress(lIn.data(), nPlain, lComp.data());
	if (nComp > CBS_CompressBound(nPlain))
		abort();
	std::vector<uint8> lBack((nPlain + 2 + 7) / 8);
	const int nBack = CBS_Expand(lComp.data(), nComp, lBack.data(), nPlain + 2);
	if (nBack < nPlain || nBack > nPlain + 2)
		abort();
	for (int i = 0; i < nPlain; i++)
		if (CBS_GetBit(lBack.data(), i) != CBS_GetBit(lIn.data(), i))
			abort();
	return 0;
}
