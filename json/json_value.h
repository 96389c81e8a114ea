// Placeholder replaced by the JSON value tree.
#pragma once
